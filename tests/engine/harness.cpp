/*
 * Runs the program's link code in one process against a scripted far end. Each port slot is a
 * pseudo-terminal: the program uses the terminal side, while the tests write to and read from the
 * master side. Time is a millisecond counter that the wait hook advances, and the same hook calls
 * on_wait, so a test can answer in the middle of an operation. The fixture installs the clock,
 * hooks and port map before it opens the ports, and puts the clock and hooks back after closing
 * them.
 */
#include "engine/harness.h"

#include "files/copy.h"
#include "files/files_state.h"
#include "files/service.h"
#include "files/words.h"
#include "link/compress.h"
#include "link/engine.h"
#include "link/frames.h"
#include "link/link_state.h"
#include "link/ports.h"
#include "link/transact.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/hooks.h"
#include "platform/platform_state.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

std::function<void()> on_wait;

namespace {

constexpr u8 MARKER[8] = {0xFE, 'Z', 'L', 'E', 'N', 'D', 0xFE, 0x00};
// Real milliseconds, not fake ones: a stuck pseudo-terminal has to end the test even though the
// fake clock stands still.
constexpr int REAL_LIMIT_MS = 5000;

struct Pty {
    int master = -1;
    int keep = -1; // holds the terminal open while the program reopens it
    std::string name;
};

Pty ptys[PORT_SLOTS];
std::string config_dir;
std::uint64_t fake_ms = 0;
int reads_since_wait = 0;
std::uint64_t (*real_clock)() = nullptr;

// Time stands still while the program computes, and moves when it waits. A
// loop that reads the clock many times without waiting spins on a bound of
// its own; time then creeps on so that the bound is reached.
std::uint64_t fake_clock() {
    // The first 32 reads after a wait return the same time, and from the 33rd on each read adds 5
    // ms, so a spinning loop sees a new 55 ms tick after 11 such reads at most.
    if (++reads_since_wait > 32) {
        fake_ms += 5;
    }
    return fake_ms;
}

void fake_wait(int, int timeout_ms) {
    fake_ms += std::uint64_t(timeout_ms);
    reads_since_wait = 0;
    if (on_wait) {
        on_wait();
    }
}

void real_sleep_ms(int ms) {
    poll(nullptr, 0, ms);
}

int unread_count(int fd) {
    int n = 0;
    ioctl(fd, FIONREAD, &n);
    return n;
}

void write_all(int fd, const u8* bytes, size_t n) {
    int waited = 0;
    while (n > 0) {
        // The descriptors are non-blocking, so a full buffer makes the write fail instead of
        // hanging. The failures are counted over the whole call, about 1 ms apart.
        ssize_t k = write(fd, bytes, n);
        if (k > 0) {
            bytes += k;
            n -= size_t(k);
        } else if (waited++ < REAL_LIMIT_MS) {
            real_sleep_ms(1);
        } else {
            ADD_FAILURE() << "the pseudo-terminal takes no more bytes";
            return;
        }
    }
}

Pty open_pty() {
    Pty pty;
    pty.master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (pty.master < 0 || grantpt(pty.master) != 0 || unlockpt(pty.master) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return pty;
    }
    pty.name = ptsname(pty.master);
    pty.keep = open(pty.name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios line{};
    tcgetattr(pty.keep, &line);
    // Frames are binary. Without raw mode the terminal would echo input, translate line ends, act
    // on control bytes and hold input back until a newline.
    cfmakeraw(&line);
    tcsetattr(pty.keep, TCSANOW, &line);
    return pty;
}

void write_port_map(int ports) {
    char dir[] = "/tmp/zl-engine-XXXXXX";
    config_dir = mkdtemp(dir);
    std::filesystem::create_directories(config_dir + "/zoltlink");
    std::ofstream ini(config_dir + "/zoltlink/ZOLTLINK.INI");
    ini << "[Ports]\n";
    for (int slot = 0; slot < PORT_SLOTS; ++slot) {
        // Slots past the count get a path that cannot be opened: with two ports, COM1 and COM2
        // name pseudo-terminals and the other slots fail.
        ini << "COM" << slot + 1 << "=" << (slot < ports ? ptys[slot].name : "/nonexistent")
            << "\n";
    }
    setenv("XDG_CONFIG_HOME", config_dir.c_str(), 1);
}

void clear_shared_state() {
    link_state() = LinkState{};
    finish_service_file(SLOT_OWN, 0);
    finish_service_file(SLOT_PEER, 0);
    files_state() = FilesState{};
    link_text()[0] = 0;
}

void put_link_status_in_words(const LinkStatus& status) {
    // The size has to match the buffer in link_text.
    link_status_text(status, link_text(), 160);
}

} // namespace

char* link_text() {
    static char text[160];
    return text;
}

u32 fake_tick() {
    return u32(fake_ms / 55);
}

void set_fake_tick(u32 tick) {
    // Tick 1000 becomes 55001 ms, which fake_tick divides back to 1000, with 54 ms left before the
    // next tick.
    fake_ms = std::uint64_t(tick) * 55 + 1;
    reads_since_wait = 0;
}

Bytes frame_bytes(u8 type, u8 seq, const Bytes& payload) {
    Bytes body(4 + payload.size());
    body[0] = type;
    body[1] = seq;
    body[2] = u8(payload.size());
    body[3] = u8(payload.size() >> 8);
    std::copy(payload.begin(), payload.end(), body.begin() + 4);
    // The checksum covers type, sequence, length and payload, but not the lead-in or the DE D1
    // mark. With an empty payload it starts at offset 14 of the wire bytes.
    u32 crc = crc32_update(0, body.data(), u32(body.size()));
    Bytes wire(8, 0x55);
    wire.push_back(0xDE);
    wire.push_back(0xD1);
    wire.insert(wire.end(), body.begin(), body.end());
    wire.resize(wire.size() + 4);
    put_u32(wire.data() + wire.size() - 4, crc);
    wire.push_back(0x1A);
    return wire;
}

void deliver(const Bytes& bytes, int slot) {
    const Pty& pty = ptys[slot];
    // Bytes not yet read still count: with 12 waiting and 19 sent, the loop below waits for 31.
    int before = unread_count(pty.keep);
    write_all(pty.master, bytes.data(), bytes.size());
    for (int waited = 0; unread_count(pty.keep) < before + int(bytes.size()); ++waited) {
        if (waited > REAL_LIMIT_MS) {
            ADD_FAILURE() << "delivered bytes never arrived";
            return;
        }
        real_sleep_ms(1);
    }
}

std::vector<SentFrame> take_sent(int slot) {
    const Pty& pty = ptys[slot];
    // The marker goes the same way as the program's bytes, so everything
    // the program has written is read once the marker is.
    write_all(pty.keep, MARKER, sizeof MARKER);
    Bytes wire;
    for (;;) {
        u8 chunk[4096];
        ssize_t n = read(pty.master, chunk, sizeof chunk);
        if (n > 0) {
            wire.insert(wire.end(), chunk, chunk + n);
            // The tail of everything gathered is compared, not of the last chunk, so a marker
            // split over two reads is still found.
            if (wire.size() >= sizeof MARKER &&
                std::memcmp(wire.data() + wire.size() - sizeof MARKER, MARKER, sizeof MARKER) ==
                    0) {
                break;
            }
            continue;
        }
        pollfd p{pty.master, POLLIN, 0};
        if (poll(&p, 1, REAL_LIMIT_MS) <= 0) {
            ADD_FAILURE() << "the marker never came back";
            break;
        }
    }
    std::vector<SentFrame> frames;
    size_t end = wire.size() >= sizeof MARKER ? wire.size() - sizeof MARKER : 0;
    // Ten bytes is the smallest frame: the mark, four header bytes and four of checksum.
    for (size_t i = 0; i + 10 <= end;) {
        if (wire[i] != 0xDE || wire[i + 1] != 0xD1) {
            ++i;
            continue;
        }
        const u8* body = wire.data() + i + 2;
        u16 length = get_u16(body + 2);
        if (i + 2 + 8 + length > end) {
            break;
        }
        u32 crc = get_u32(body + 4 + length);
        if (crc32_update(0, body, u32(4 + length)) != crc) {
            // Moves one byte, not a whole frame, since the mark may be chance data with a real
            // frame starting inside the supposed length.
            ++i;
            continue;
        }
        frames.push_back({body[0], body[1], Bytes(body + 4, body + 4 + length)});
        // The closing byte is not counted here; the search for the next mark steps over it.
        i += 2 + 8 + length;
    }
    return frames;
}

void hang_up(int slot) {
    Pty& pty = ptys[slot];
    close(pty.master);
    close(pty.keep);
    // With -1 stored, TearDown cannot close a descriptor number that has been reused in the
    // meantime.
    pty.master = pty.keep = -1;
}

std::string with_devices(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        // The i >= 3 test keeps the unsigned i - 3 from wrapping. "COM2" gives slot 1.
        int slot = text[i] >= '1' && text[i] <= '4' && i >= 3 && text.compare(i - 3, 3, "COM") == 0
                       ? text[i] - '1'
                       : -1;
        if (slot >= 0) {
            out += " (" + ptys[slot].name + ")";
        }
    }
    return out;
}

void LinkTest::SetUp() {
    for (int slot = 0; slot < ports(); ++slot) {
        ptys[slot] = open_pty();
    }
    write_port_map(ports());
    real_clock = platform_state().clock_source;
    platform_state().clock_source = fake_clock;
    set_fake_tick(1000);
    platform_state().front_hooks = FrontHooks{};
    platform_state().front_hooks.wait_events = fake_wait;
    platform_state().front_hooks.link_status_changed = put_link_status_in_words;
    on_wait = nullptr;
    // Has to come before open_ports, because the port slots are part of the state that is reset
    // here.
    clear_shared_state();
    start_file_service();
    ASSERT_EQ(open_ports(ports() == 1 ? 1 : 0), ports());
    link_init();
    for (int slot = 0; slot < ports(); ++slot) {
        // Discards whatever was sent during start-up, so that a test's first take_sent holds its
        // own frames.
        take_sent(slot);
    }
}

void LinkTest::TearDown() {
    // Cleared first, because a script may hold references to locals of a test body that has
    // already returned.
    on_wait = nullptr;
    close_ports();
    platform_state().front_hooks = FrontHooks{};
    platform_state().clock_source = real_clock;
    for (int slot = 0; slot < ports(); ++slot) {
        close(ptys[slot].master);
        close(ptys[slot].keep);
        ptys[slot] = Pty{};
    }
    std::filesystem::remove_all(config_dir);
    unsetenv("XDG_CONFIG_HOME");
}

void LinkTest::connect_as(bool leader) {
    link_state().connected = 1;
    link_state().is_leader = leader ? 1 : 0;
    link_state().current_speed_index = 0;
    // Restarts the silence count; with an old tick here the next pass could already find the limit
    // exceeded.
    link_state().last_frame_tick = ticks_now();
}
