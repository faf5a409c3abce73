/*
 * Checks how ports are opened, read, written, switched, re-timed and closed, by playing the device
 * at the other end of the line. Pseudo-terminals and a Unix socket carry real bytes; a fake queue
 * and a fake clock take their place where a test measures waiting. A test names its devices
 * through the settings or an override, calls open_ports, then compares slots and receive state in
 * link_state() with what the far end sees. Both link_state() and platform_state() outlive a single
 * test, so hooks, clocks and overrides have to be put back before the next one runs.
 */
#include "link/engine.h"
#include "link/extension.h"
#include "link/frames.h"
#include "link/link_state.h"
#include "link/ports.h"
#include "platform/clock.h"
#include "platform/hooks.h"
#include "platform/ini.h"
#include "platform/platform_state.h"
#include "platform/serial.h"
#include "support/pty_line.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Pseudo-terminal pairs stand in for the cable: the program opens the
// terminal side by name, the test talks through the other side.
class PortsTest : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/zl-ports-XXXXXX";
        dir = mkdtemp(pattern);
        // Settings are looked up below this directory, which keeps the tests away from the user's
        // own file; write_settings relies on the same place.
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        set_port_override(nullptr);
        std::memset(&link_state().rx, 0, sizeof link_state().rx);
        link_state().current_slot = 0;
    }
    // Ports close before their far ends, so that closing does not run into a line that has just
    // hung up. A test that closes a far end itself must also take it out of far_ends, or the same
    // number would be closed twice.
    void TearDown() override {
        close_ports();
        set_port_override(nullptr);
        for (int fd : far_ends) {
            close(fd);
        }
        fs::remove_all(dir);
    }

    // Returns the device name of a new line; its far end is far_ends.back().
    std::string cable() {
        PtyLine line = open_pty_line();
        // An EXPECT, because the fatal ASSERT macros return without a value and cannot be used in
        // a function that returns a string.
        EXPECT_GE(line.far_end, 0);
        far_ends.push_back(line.far_end);
        return line.name;
    }
    // The whole settings file.
    void write_settings(const std::string& text) const {
        const std::string path = dir / "zoltlink" / "ZOLTLINK.INI";
        fs::create_directories(dir / "zoltlink");
        // Opening with "w" drops the old contents, so a key that one case leaves out is really
        // absent and not left over from the case before.
        FILE* file = std::fopen(path.c_str(), "w");
        std::fputs(text.c_str(), file);
        std::fclose(file);
    }
    // Element 0 goes to COM1 and element 3 to COM4. All four keys are written on every call, so no
    // mapping from an earlier call survives.
    void map_ports(const std::array<std::string, 4>& devices) {
        for (int n = 1; n <= 4; ++n) {
            std::string key = "COM" + std::to_string(n);
            settings_write("Ports", key.c_str(), devices[size_t(n - 1)].c_str());
        }
    }
    // Opens a Unix socket of the test's as the only port; its far end, or -1.
    int open_unix_port() {
        const std::string path = (dir / "line.sock").string();
        int listener = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address was zeroed and one byte is held back, so the copied path stays terminated.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        int far_end = -1;
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            listen(listener, 1) == 0) {
            const std::string name = "unix:" + path;
            set_port_override(name.c_str());
            // The connection made inside open_ports completes against the listen backlog, which is
            // why accept can follow it in the same thread without a deadlock.
            if (open_ports(0) == 1) {
                far_end = accept(listener, nullptr, nullptr);
            }
        }
        // Closing the listener does not touch the accepted connection, which from here on belongs
        // to far_ends and is closed in TearDown.
        close(listener);
        if (far_end >= 0) {
            far_ends.push_back(far_end);
        }
        return far_end;
    }
    std::vector<u8> com_numbers() {
        std::vector<u8> numbers;
        // port_count counts slots, not open descriptors: a slot whose port was closed by
        // close_other_ports is still listed here.
        for (u8 slot = 0; slot < link_state().port_count; ++slot) {
            numbers.push_back(link_state().port_slots[slot].com_number);
        }
        return numbers;
    }

    fs::path dir;
    // Owned by the fixture, in the order of the cable() calls: far_ends[1] talks to the second
    // line made.
    std::vector<int> far_ends;
};

// Reads what arrives at fd until want bytes came or the line stays quiet.
std::string receive(int fd, size_t want, int quiet_ms = 2000) {
    std::string got;
    pollfd p{fd, POLLIN, 0};
    // The time limit starts again after each chunk, so it bounds the silence and not the whole
    // transfer. A hang-up that leaves nothing to read ends the loop through the POLLIN test.
    while (got.size() < want && poll(&p, 1, quiet_ms) > 0 && (p.revents & POLLIN)) {
        char chunk[4096];
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) {
            break;
        }
        // The whole chunk is kept even if it goes past want, so surplus bytes make the caller's
        // comparison fail.
        got.append(chunk, size_t(n));
    }
    return got;
}

bool readable(int fd, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    // A hang-up alone makes poll return too; only data to read counts as readable.
    return poll(&p, 1, timeout_ms) > 0 && (p.revents & POLLIN);
}

TEST_F(PortsTest, AutomaticModeOpensEachMappedDeviceOnce) {
    std::string first = cable();
    std::string second = cable();
    // The alias is a second name for the first device. COM2 must be recognised as already open and
    // COM3 skipped as missing, which leaves COM1 in slot 0 and COM4 in slot 1: slot indexes and
    // COM numbers are not the same thing.
    fs::create_symlink(first, dir / "alias");
    map_ports({first, (dir / "alias").string(), (dir / "missing").string(), second});
    EXPECT_EQ(open_ports(0), 2);
    EXPECT_EQ(com_numbers(), (std::vector<u8>{1, 4}));
    EXPECT_EQ(link_state().current_slot, 0);
    EXPECT_EQ(current_com_number(), 1);
}

TEST_F(PortsTest, APortChoiceOpensThatPortOnly) {
    std::string first = cable();
    std::string second = cable();
    map_ports({first, second, (dir / "missing").string(), ""});
    const struct {
        u8 choice;
        std::vector<u8> opened;
    } cases[] = {
        {0, {1, 2}}, {1, {1}}, {2, {2}}, {3, {}}, {4, {}}, {5, {}}, {9, {}}, {255, {}},
    };
    // Choice 0 opens both devices. A choice whose device cannot be opened, or one beyond COM4,
    // yields no port at all and does not fall back to another.
    for (const auto& c : cases) {
        EXPECT_EQ(open_ports(c.choice), c.opened.size()) << int(c.choice);
        EXPECT_EQ(com_numbers(), c.opened) << int(c.choice);
        close_ports();
    }
}

TEST_F(PortsTest, ADeviceOverrideStandsAloneAsCom1) {
    std::string mapped = cable();
    std::string given = cable();
    map_ports({mapped, mapped, mapped, mapped});
    set_port_override(given.c_str());
    EXPECT_EQ(open_ports(0), 1);
    EXPECT_EQ(current_com_number(), 1);
    // Compares the device behind the open descriptor, since the COM number alone would also be 1
    // for the mapped port.
    EXPECT_TRUE(serial_same_device(given.c_str(), current_port_fd()));
    close_ports();
    // The override exists as COM1 only. COM2 has a mapped device here, but the mapping is ignored
    // as long as the override stands.
    EXPECT_EQ(open_ports(2), 0);
}

TEST_F(PortsTest, PortsOpenRawAt9600WithoutFlowControl) {
    map_ports({cable(), "", "", ""});
    ASSERT_EQ(open_ports(0), 1);
    termios line{};
    // Read back through the port's own descriptor, so this shows what the terminal took and not
    // merely what was asked for.
    ASSERT_EQ(tcgetattr(current_port_fd(), &line), 0);
    EXPECT_EQ(cfgetospeed(&line), speed_t(B9600));
    EXPECT_EQ(cfgetispeed(&line), speed_t(B9600));
    EXPECT_EQ(line.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    // CLOCAL makes the line ignore modem control signals and CREAD turns the receiver on.
    EXPECT_EQ(line.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
    EXPECT_EQ(line.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
}

TEST_F(PortsTest, BytesCrossTheLineUnchangedAndReadsNeverBlock) {
    map_ports({cable(), "", "", ""});
    ASSERT_EQ(open_ports(0), 1);
    u8 buffer[RX_BUFFER_SIZE];
    // Nothing has been sent yet, so a read that waited for data would hang here.
    EXPECT_EQ(port_read(buffer, sizeof buffer), 0);

    std::string sent;
    for (int i = 0; i < 3000; ++i) {
        // Since 7 is odd, the multiples run through all 256 byte values, among them NUL, carriage
        // return, XON, XOFF and the interrupt character, which a terminal not in raw mode would
        // change or swallow.
        sent.push_back(char(i * 7));
    }
    port_write(reinterpret_cast<const u8*>(sent.data()), u16(sent.size()));
    EXPECT_EQ(receive(far_ends[0], sent.size()), sent);

    ASSERT_EQ(write(far_ends[0], sent.data(), sent.size()), ssize_t(sent.size()));
    std::string got;
    // The bytes may come in several pieces, so reading goes on until all have arrived or the line
    // stays quiet for two seconds.
    while (got.size() < sent.size() && readable(current_port_fd(), 2000)) {
        u16 n = port_read(buffer, sizeof buffer);
        EXPECT_LE(n, sizeof buffer);
        got.append(reinterpret_cast<char*>(buffer), n);
    }
    EXPECT_EQ(got, sent);
}

TEST_F(PortsTest, AHeldPortCannotBeOpenedAgain) {
    std::string device = cable();
    map_ports({device, "", "", ""});
    ASSERT_EQ(open_ports(0), 1);
    // The first open still holds the device, so a second one must fail even within the same
    // process; once close_ports has let go, the same name opens again.
    EXPECT_LT(serial_open(device.c_str()), 0);
    close_ports();
    int fd = serial_open(device.c_str());
    EXPECT_GE(fd, 0);
    serial_close(fd);
}

// Fills the receive state of the current slot with a partial frame of
// frame_pos bytes followed by unread bytes, each byte telling where it is.
void fill_receive_state(u16 frame_pos, u16 unread, Ticks rx_tick) {
    // A nonzero frame_expected marks a frame in progress, so it is set only when there are frame
    // bytes to go with it.
    link_state().rx.frame_expected = frame_pos ? 4100 : 0;
    link_state().rx.frame_pos = frame_pos;
    for (u16 i = 0; i < frame_pos; ++i) {
        link_state().rx.frame[i] = u8(i);
    }
    // Unread bytes start at 100 and not at 0, so code that copied from the start of the buffer
    // instead of from rx_pos would be caught.
    link_state().rx.rx_pos = 100;
    link_state().rx.rx_count = u16(100 + unread);
    for (u16 i = 0; i < unread; ++i) {
        // Flipping the top bit sets these bytes apart from the frame bytes, which count up from 0
        // as well.
        link_state().rx.rx_buffer[100 + i] = u8(0x80 ^ i);
    }
    link_state().rx.rx_tick = rx_tick;
    // Marker values for the two remaining fields: they show whether an operation resets them, as
    // select_port does, or leaves them alone, as change_speed does.
    link_state().rx.garbage_count = 9;
    link_state().rx.prev_byte = 0xDE;
}

TEST_F(PortsTest, SelectingAnotherPortSavesWhatFitsOfTheReceiveState) {
    // The save area takes 512 bytes. A partial frame is saved with two sync bytes in front, or not
    // at all: 510 + 2 just fits, 511 + 2 does not and the frame is dropped. Unread bytes get the
    // room that remains, so with a frame of 10 bytes 512 - 12 = 500 of the 600 are kept, and
    // without a frame 512 of 1000.
    const struct {
        u16 frame_pos;
        u16 unread;
        bool frame_kept;
        u16 unread_kept;
    } cases[] = {
        {0, 0, false, 0},     {0, 300, false, 300}, {0, 1000, false, 512}, {10, 100, true, 100},
        {10, 600, true, 500}, {510, 0, true, 0},    {510, 5, true, 0},     {511, 0, false, 0},
        {511, 40, false, 40}, {4000, 2, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "frame " << c.frame_pos << ", unread " << c.unread);
        link_state().current_slot = 0;
        fill_receive_state(c.frame_pos, c.unread, 1234);
        // No port is open in this test: the receive state moves between slots whether or not they
        // have a descriptor.
        select_port(1);
        EXPECT_EQ(link_state().rx.rx_count, 0);
        EXPECT_EQ(link_state().rx.frame_expected, 0);
        EXPECT_EQ(link_state().rx.frame_pos, 0);
        EXPECT_EQ(link_state().rx.garbage_count, 0);
        EXPECT_EQ(link_state().rx.prev_byte, 0);
        // A value of slot 1's own, to tell its saved tick from the 1234 that belongs to slot 0.
        link_state().rx.rx_tick = 7;
        select_port(0);

        // The frame comes back as unread input behind its sync bytes, not as a frame in progress,
        // so the parser goes through it again from the start.
        u16 frame_bytes = c.frame_kept ? u16(c.frame_pos + 2) : 0;
        ASSERT_EQ(link_state().rx.rx_count, frame_bytes + c.unread_kept);
        EXPECT_EQ(link_state().rx.rx_pos, 0);
        EXPECT_EQ(link_state().rx.rx_tick, 1234);
        // The save area counts as empty once its bytes are handed back; otherwise a later switch
        // could deliver them twice.
        EXPECT_EQ(link_state().port_slots[0].saved_count, 0);
        if (c.frame_kept) {
            EXPECT_EQ(link_state().rx.rx_buffer[0], 0xDE);
            EXPECT_EQ(link_state().rx.rx_buffer[1], 0xD1);
            for (u16 i = 0; i < c.frame_pos; ++i) {
                ASSERT_EQ(link_state().rx.rx_buffer[2 + i], u8(i)) << i;
            }
        }
        for (u16 i = 0; i < c.unread_kept; ++i) {
            ASSERT_EQ(link_state().rx.rx_buffer[frame_bytes + i], u8(0x80 ^ i)) << i;
        }
        // The slot left meanwhile got its own tick back in its save area.
        EXPECT_EQ(link_state().port_slots[1].saved_rx_tick, 7);
    }
}

TEST_F(PortsTest, SelectingTheCurrentPortChangesNothing) {
    link_state().current_slot = 2;
    fill_receive_state(300, 200, 55);
    // Static storage keeps the structure with its buffers off the stack.
    static RxState before;
    before = link_state().rx;
    select_port(2);
    EXPECT_EQ(std::memcmp(&before, &link_state().rx, sizeof link_state().rx), 0);
    EXPECT_EQ(link_state().current_slot, 2);
    EXPECT_EQ(link_state().port_slots[2].saved_count, 0);
}

TEST_F(PortsTest, APortClosedByTheOthersClosingGivesAndTakesNothing) {
    map_ports({cable(), cable(), cable(), ""});
    ASSERT_EQ(open_ports(0), 3);
    select_port(1);
    EXPECT_EQ(close_other_ports(), 2);
    // Closed slots stay in the count, so the others keep their slot index and COM number.
    EXPECT_EQ(link_state().port_count, 3);
    EXPECT_EQ(close_other_ports(), 0);

    // Selecting a closed slot is allowed. Reading, writing and asking for pending output must then
    // come back empty-handed, with no descriptor to work on.
    select_port(2);
    EXPECT_EQ(current_port_fd(), -1);
    EXPECT_EQ(current_com_number(), 3);
    ASSERT_EQ(write(far_ends[2], "abc", 3), 3);
    u8 buffer[16];
    EXPECT_EQ(port_read(buffer, sizeof buffer), 0);
    port_write(reinterpret_cast<const u8*>("xyz"), 3);
    EXPECT_EQ(port_output_pending(), 0);

    // Coming back to the port that stayed open shows that the calls on the closed slot did it no
    // harm.
    select_port(1);
    port_write(reinterpret_cast<const u8*>("kept"), 4);
    EXPECT_EQ(receive(far_ends[1], 4), "kept");
}

TEST_F(PortsTest, SpeedIndexesMapToRatesAsMaxBaudAllows) {
    // The offered index is the highest whose rate does not exceed MaxBaud: 200000 gives 4, for
    // 115,200, and 57599 gives 2, for 38,400. MaxBaud limits the offer, not what change_speed
    // accepts, so index 6 still sets 460,800 there. Without a usable number the offer is 3 and
    // indexes above 4 stay at 115,200; with one, an index past the table, such as 200, takes the
    // top rate.
    const struct {
        const char* max_baud; // nullptr: no key
        u8 offered;
        u8 index;
        speed_t rate;
    } cases[] = {
        {nullptr, 3, 0, B9600},    {nullptr, 3, 3, B57600},   {nullptr, 3, 4, B115200},
        {nullptr, 3, 7, B115200},  {"x", 3, 6, B115200},      {"921600", 7, 7, B921600},
        {"921600", 7, 5, B230400}, {"200000", 4, 6, B460800}, {"57600", 3, 7, B921600},
        {"57599", 2, 2, B38400},   {"1000", 0, 1, B19200},    {"460800", 6, 200, B921600},
    };
    std::string device = cable();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.max_baud ? c.max_baud : "no MaxBaud") << ", index " << int(c.index));
        std::string text = "[Ports]\nCOM1=" + device + "\nCOM2=\nCOM3=\nCOM4=\n";
        if (c.max_baud) {
            text += std::string("MaxBaud=") + c.max_baud + "\n";
        }
        write_settings(text);

        // No case expects 1, so a value that open_ports failed to set would show.
        link_state().max_speed_index = 1;
        ASSERT_EQ(open_ports(0), 1);
        EXPECT_EQ(link_state().max_speed_index, c.offered);
        EXPECT_EQ(link_state().offered_speed_index, c.offered);
        change_speed(c.index);
        termios line{};
        ASSERT_EQ(tcgetattr(current_port_fd(), &line), 0);
        EXPECT_EQ(cfgetospeed(&line), c.rate);
        EXPECT_EQ(cfgetispeed(&line), c.rate);
        close_ports();
    }
}

// Both programs open their ports here: what [Ports] says of the extended
// link is what this side offers.
TEST_F(PortsTest, TheSettingsSayWhatOfTheExtendedLinkIsOffered) {
    // DosNames=1 takes a feature away, while LeanFrames=0 does so: the two keys run in opposite
    // senses. Classic=1 withdraws the offer as a whole but leaves the feature bits as they were,
    // so features_offered says nothing about whether the extended link is offered.
    const struct {
        const char* keys;
        bool offered;
        u16 features;
    } cases[] = {
        {"", true, EXT_FEATURES_OFFERED},
        {"DosNames=1\n", true, EXT_FEATURES_OFFERED & ~EXT_NAMES},
        {"DosNames=0\n", true, EXT_FEATURES_OFFERED},
        {"Classic=1\n", false, EXT_FEATURES_OFFERED},
        {"Classic=1\nDosNames=1\n", false, EXT_FEATURES_OFFERED & ~EXT_NAMES},
        {"LeanFrames=0\n", true, EXT_FEATURES_OFFERED & ~EXT_LEAN},
        {"LeanFrames=1\n", true, EXT_FEATURES_OFFERED},
        {"DosNames=1\nLeanFrames=0\n", true, EXT_FEATURES_OFFERED & ~(EXT_NAMES | EXT_LEAN)},
    };
    std::string device = cable();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        // The extra keys come last and so fall into the same [Ports] section.
        const std::string text = "[Ports]\nCOM1=" + device + "\nCOM2=\nCOM3=\nCOM4=\n" + c.keys;
        write_settings(text);
        ASSERT_EQ(open_ports(0), 1);
        EXPECT_EQ(extension_offered(), c.offered);
        EXPECT_EQ(features_offered(), c.features);
        close_ports();
    }
}

TEST_F(PortsTest, ASpeedChangeEmptiesTheReceiveSide) {
    map_ports({cable(), "", "", ""});
    ASSERT_EQ(open_ports(0), 1);
    ASSERT_EQ(write(far_ends[0], "stale", 5), 5);
    // Waits until the bytes have reached the port's input queue; if they arrived after the speed
    // change, the read below would find them for the wrong reason.
    ASSERT_TRUE(readable(current_port_fd(), 2000));
    fill_receive_state(20, 30, 0);
    link_state().port_slots[0].stalled = 1;
    change_speed(1);
    EXPECT_EQ(link_state().rx.rx_count, 0);
    EXPECT_EQ(link_state().rx.rx_pos, 0);
    EXPECT_EQ(link_state().rx.frame_expected, 0);
    EXPECT_EQ(link_state().rx.frame_pos, 0);
    // Only the buffered input and the partial frame are dropped; these two still hold what
    // fill_receive_state put there.
    EXPECT_EQ(link_state().rx.garbage_count, 9);
    EXPECT_EQ(link_state().rx.prev_byte, 0xDE);
    // A speed change gives a stalled port a fresh start, without which the write below would
    // depend on the old queue having emptied.
    EXPECT_EQ(link_state().port_slots[0].stalled, 0);
    u8 buffer[16];
    // The kernel's input queue is emptied as well as rx, so "stale" does not turn up at the new
    // speed.
    EXPECT_EQ(port_read(buffer, sizeof buffer), 0);
    // The line still works at the new speed.
    port_write(reinterpret_cast<const u8*>("new"), 3);
    EXPECT_EQ(receive(far_ends[0], 3), "new");
}

TEST_F(PortsTest, AFailedSpeedChangeLeavesThePortClosed) {
    map_ports({cable(), "", "", ""});
    ASSERT_EQ(open_ports(0), 1);
    close(far_ends[0]); // hangs the line up
    // Already closed above, so TearDown must not close this number again.
    far_ends.clear();
    change_speed(2);
    EXPECT_EQ(current_port_fd(), -1);
    EXPECT_EQ(link_state().port_slots[0].handle, 0);
    u8 buffer[16];
    EXPECT_EQ(port_read(buffer, sizeof buffer), 0);
    // A further speed change does not bring a closed port back.
    change_speed(0);
    EXPECT_EQ(current_port_fd(), -1);
}

// A line whose output queue the test controls, on a clock that moves 11 ms
// each time the code looks at it.
struct FakeLine {
    // fake_write adds to this and fake_output_pending takes from it; the real terminal's queue
    // plays no part.
    int queued;
    int drain_per_look;    // bytes leaving the queue each time it is looked at
    int drain_every_ticks; // or: one byte leaves every so many ticks
    std::string sent;
    // Stays set once the queue has gone past its limit, even if it drains again before the test
    // looks.
    bool overfilled;
};
FakeLine line;
std::uint64_t fake_ms;
// The tick from which the next byte's wait is counted: the start of the test at first, then the
// time the last byte was due to leave.
u32 drain_base_tick;

// Five looks make one tick of 55 ms, so code that polls the clock without sleeping still sees time
// pass.
constexpr std::uint64_t STEP_MS = 11;

std::uint64_t fake_clock() {
    return fake_ms += STEP_MS;
}
u32 fake_tick() {
    // Reads the time without moving it, so a test can measure a wait without adding to it.
    return u32(fake_ms / 55);
}
int fake_output_pending(int) {
    if (line.drain_every_ticks) {
        // Catches up when several ticks passed between looks: at one byte every 8 ticks, a look 17
        // ticks later takes two bytes and moves the base by 16, keeping the odd tick for the next
        // byte.
        while (line.queued > 0 && fake_tick() >= drain_base_tick + u32(line.drain_every_ticks)) {
            --line.queued;
            drain_base_tick += u32(line.drain_every_ticks);
        }
    }
    line.queued = std::max(0, line.queued - line.drain_per_look);
    return line.queued;
}
int fake_write(int, const u8* bytes, int count) {
    // Takes the full count even when there is no room, and only records the excess. Keeping within
    // the queue is the job of port_write, which has to ask for the pending output first.
    line.sent.append(reinterpret_cast<const char*>(bytes), size_t(count));
    line.queued += count;
    line.overfilled = line.overfilled || line.queued > OUTPUT_QUEUE_SIZE;
    return count;
}

class FakeLineTest : public PortsTest {
  protected:
    void SetUp() override {
        PortsTest::SetUp();
        map_ports({cable(), "", "", ""});
        ASSERT_EQ(open_ports(0), 1);
        saved_ops = platform_state().serial_ops;
        saved_clock = platform_state().clock_source;
        // The port was opened with the real operations and is still a pseudo-terminal. Only
        // writing and the pending count are faked, so speed changes and closing reach a real
        // device.
        platform_state().serial_ops.write = fake_write;
        platform_state().serial_ops.output_pending = fake_output_pending;
        platform_state().clock_source = fake_clock;
        line = {};
    }
    void TearDown() override {
        // Restored before the base class closes the ports; otherwise that close would wait on the
        // fake queue and the fake clock.
        platform_state().serial_ops = saved_ops;
        platform_state().clock_source = saved_clock;
        PortsTest::TearDown();
    }
    // Starts the fake clock so that its next look falls on the first
    // millisecond of tick, close to the 16-bit wrap.
    void start_clock(u32 tick = 65530) {
        // One step early, because the clock advances before it answers. From tick 65530 the 16-bit
        // count wraps six ticks later, so a wait of ten ticks runs across the wrap.
        fake_ms = std::uint64_t(tick) * 55 - STEP_MS;
        drain_base_tick = tick;
        start_tick = tick;
    }
    // 0 also when the clock was not looked at.
    u32 ticks_spent() const { return fake_tick() >= start_tick ? fake_tick() - start_tick : 0; }

    SerialOps saved_ops{};
    std::uint64_t (*saved_clock)() = nullptr;
    u32 start_tick = 0;
};

TEST_F(FakeLineTest, AWriteWaitsForAMovingQueueAndGivesUpOnAStuckOne) {
    // What counts is the time since the queue last shrank: a byte every 9 ticks keeps the write
    // going, one every 11 is too slow for the limit of 10. With room for 92 of 200 bytes those 92
    // go out, the rest is dropped and the port is marked stalled. A stalled port sends nothing
    // until its queue is empty, and then clears the mark.
    const struct {
        const char* name;
        u8 stalled;
        int queued;
        int drain_per_look;
        int drain_every_ticks;
        u16 count;
        size_t sent;
        u8 stalled_after;
    } cases[] = {
        {"empty queue", 0, 0, 0, 0, 5000, 5000, 0},
        {"queue moving a byte a look", 0, OUTPUT_QUEUE_SIZE, 1, 0, 300, 300, 0},
        {"queue moving a byte every 9 ticks", 0, OUTPUT_QUEUE_SIZE, 0, 9, 3, 3, 0},
        {"queue moving a byte every 11 ticks", 0, OUTPUT_QUEUE_SIZE, 0, 11, 3, 0, 1},
        {"queue stuck full", 0, OUTPUT_QUEUE_SIZE, 0, 0, 10, 0, 1},
        {"queue stuck with room for part", 0, OUTPUT_QUEUE_SIZE - 92, 0, 0, 200, 92, 1},
        {"stalled, queue not yet empty", 1, 50, 0, 0, 10, 0, 1},
        {"stalled, queue empty again", 1, 0, 0, 0, 10, 10, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        line = {c.queued, c.drain_per_look, c.drain_every_ticks, "", false};
        link_state().port_slots[0].stalled = c.stalled;
        start_clock();
        std::string bytes(c.count, 'z');
        port_write(reinterpret_cast<const u8*>(bytes.data()), c.count);
        EXPECT_EQ(line.sent.size(), c.sent);
        EXPECT_EQ(link_state().port_slots[0].stalled, c.stalled_after);
        EXPECT_FALSE(line.overfilled);
    }
}

TEST_F(FakeLineTest, AStuckWriteGivesUpAfterTenTicksWithoutProgress) {
    // Room for exactly one byte: "a" goes out, and the wait for "b" then runs to its limit.
    line = {OUTPUT_QUEUE_SIZE - 1, 0, 0, "", false};
    start_clock();
    port_write(reinterpret_cast<const u8*>("abc"), 3);
    EXPECT_EQ(line.sent, "a");
    EXPECT_EQ(ticks_spent(), 10u);
    EXPECT_EQ(link_state().port_slots[0].stalled, 1);

    // Dropped whole while anything is queued; sent once the queue is empty.
    start_clock();
    port_write(reinterpret_cast<const u8*>("def"), 3);
    EXPECT_EQ(line.sent, "a");
    // A port already known to be stuck must not cost the caller another ten ticks on each write.
    EXPECT_LE(ticks_spent(), 1u);
    line.queued = 0;
    port_write(reinterpret_cast<const u8*>("ghi"), 3);
    EXPECT_EQ(line.sent, "aghi");
    EXPECT_EQ(link_state().port_slots[0].stalled, 0);
}

// At 9,600 baud about 11 bytes leave the line in the 11 ms between two looks.
TEST_F(FakeLineTest, DrainsWaitForTheQueueWithinTheirBounds) {
    // At ten bits a byte, 3000 bytes take 3,125 ms at 9,600 baud, or 57 ticks rounded up; with 2
    // more that is the 59 of the stuck drain. For 100 bytes it is 2 + 2 = 4 ticks, and twenty
    // looks at one byte each leave 80. The speed change that sees bytes go at ticks 8, 16 and 24
    // ends 2 ticks later, at 26.
    const struct {
        const char* name;
        void (*operation)();
        u8 stalled;
        int queued;
        int drain_per_look;
        int drain_every_ticks;
        u32 ticks;
        int left; // still queued when the operation returned
    } cases[] = {
        // A speed change waits up to 9 ticks from the last shrink, then 2 more.
        {"speed change, empty queue", [] { change_speed(1); }, 0, 0, 0, 0, 2, 0},
        {"speed change, stuck queue", [] { change_speed(1); }, 0, 100, 0, 0, 11, 100},
        {"speed change, queue shrinking every 8 ticks", [] { change_speed(1); }, 0, 3, 0, 8, 26, 0},
        {"speed change, stalled port", [] { change_speed(1); }, 1, 100, 0, 0, 2, 100},
        // Closing and the goodbye's drain wait as long as the queue takes on
        // the line, and 2 ticks more; what is left then is discarded.
        {"close, empty queue", close_ports, 0, 0, 0, 0, 0, 0},
        {"close, queue leaving at the line's rate", close_ports, 0, 100, 11, 0, 1, 0},
        {"close, full queue leaving at the line's rate", close_ports, 0, OUTPUT_QUEUE_SIZE, 11, 0,
         148, 0},
        {"close, queue at a tenth of the line's rate", close_ports, 0, 100, 1, 0, 4, 80},
        {"close, stuck queue", close_ports, 0, 100, 0, 0, 4, 100},
        {"close, stalled port", close_ports, 1, 100, 0, 0, 0, 100},
        {"drain, queue leaving at the line's rate", drain_output, 0, 3000, 11, 0, 54, 0},
        {"drain, stuck queue", drain_output, 0, 3000, 0, 0, 59, 3000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The closing cases leave no port behind. Opening again also brings the line back to 9,600
        // baud, on which the bounds of the later cases are based; the one close that still runs at
        // the changed speed has an empty queue, where the rate does not matter.
        if (link_state().port_count == 0) {
            ASSERT_EQ(open_ports(0), 1);
        }
        line = {c.queued, c.drain_per_look, c.drain_every_ticks, "", false};
        // Set after opening and before the clock starts, so that only the operation itself is
        // measured.
        link_state().port_slots[0].stalled = c.stalled;
        start_clock();
        c.operation();
        EXPECT_EQ(ticks_spent(), c.ticks);
        EXPECT_EQ(line.queued, c.left);
    }
}

TEST_F(PortsTest, WaitsHandTheCurrentPortToTheWindowSystem) {
    // Static, so that the lambda can reach them without a capture.
    static int waited_fd;
    static int waited_ms;
    platform_state().front_hooks.wait_events = [](int fd, int timeout_ms) {
        waited_fd = fd;
        waited_ms = timeout_ms;
    };
    map_ports({cable(), cable(), "", ""});
    ASSERT_EQ(open_ports(0), 2);
    select_port(1);
    wait_briefly(30);
    EXPECT_EQ(waited_fd, current_port_fd());
    // Rules out that the two descriptors above agree only because both are -1.
    EXPECT_GE(waited_fd, 0);
    EXPECT_EQ(waited_ms, 30);
    wait_briefly(-5);
    EXPECT_EQ(waited_ms, 0) << "a negative time must still bound the wait";
    close_ports();
    wait_briefly(5);
    // With no port left the hook is still called, with -1 for the descriptor, so the wait remains
    // a plain timed one.
    EXPECT_EQ(waited_fd, -1);
    platform_state().front_hooks = FrontHooks{};
}

} // namespace

namespace {

// The first bytes of a frame of payload bytes: preamble, sync, type,
// sequence and length, then part of the payload.
std::string frame_start(u16 payload, size_t of_payload) {
    // The length goes in low byte first. No CRC is added, so the frame stays unfinished however
    // much of its payload is given, and poll_frame has nothing to report.
    std::string bytes(8, char(0x55));
    bytes += "\xDE\xD1";
    bytes += char(0x20);
    bytes += char(1);
    bytes += char(payload & 0xFF);
    bytes += char(payload >> 8);
    bytes += std::string(of_payload, 'p');
    return bytes;
}

} // namespace

TEST_F(PortsTest, AWaitForTheRestOfAFrameKnowsItsLineTime) {
    map_ports({cable(), "", "", ""});
    ASSERT_EQ(open_ports(0), 1);
    EXPECT_EQ(ms_before_frame_can_end(), 0) << "no frame yet";
    // The rest is the missing payload and 4 bytes of CRC, at ten bits a byte: 504 bytes at 9,600
    // baud take 525 ms, less 2 is 523. For 4,004 bytes at 115,200 it is 347 - 2 = 345, with the
    // fraction cut off. Ten bytes at 57,600 take under 2 ms, and the result stops at 0 instead of
    // going negative.
    const struct {
        u8 speed_index;
        u16 payload;
        size_t arrived;
        int ms; // the line time of the rest (with its CRC), less 2 ms
    } cases[] = {
        {0, 1000, 500, 523}, // 504 bytes at 9,600 baud
        {4, 4096, 96, 345},  // 4,004 bytes at 115,200 baud
        {3, 100, 94, 0},     // 10 bytes at 57,600 baud: there any moment
    };
    for (const auto& c : cases) {
        change_speed(c.speed_index);
        const std::string part = frame_start(c.payload, c.arrived);
        ASSERT_EQ(write(far_ends[0], part.data(), part.size()), ssize_t(part.size()));
        // frame_pos counts the type, the sequence, the two length bytes and the payload, but not
        // the preamble or sync, hence 4 more than the payload that arrived.
        while (link_state().rx.frame_pos < 4 + c.arrived && readable(current_port_fd(), 2000)) {
            EXPECT_EQ(poll_frame(), 0);
        }
        EXPECT_EQ(ms_before_frame_can_end(), c.ms) << c.payload << " at " << int(c.speed_index);
        // Zero means that no frame is in progress, so the half frame does not outlast its case.
        link_state().rx.frame_expected = 0;
    }
}

TEST_F(PortsTest, BytesFromASocketAreTakenAsTheyCome) {
    // A socket has no line rate: the rest of a frame may come at once.
    const int far_end = open_unix_port();
    ASSERT_GE(far_end, 0);
    // Index 0 is 9,600 baud on a serial line, where the missing 4,004 bytes would take about 4,170
    // ms; on the socket the answer must be 0 all the same.
    change_speed(0);
    const std::string part = frame_start(4096, 96);
    ASSERT_EQ(write(far_end, part.data(), part.size()), ssize_t(part.size()));
    while (link_state().rx.frame_pos < 100 && readable(current_port_fd(), 2000)) {
        EXPECT_EQ(poll_frame(), 0);
    }
    ASSERT_EQ(link_state().rx.frame_pos, 100);
    EXPECT_EQ(ms_before_frame_can_end(), 0);
}

// A peer that reads nothing holds up no close: what it was given stays with
// the kernel, which sends it after the close.
TEST_F(PortsTest, ClosingASocketWaitsForNoPeerAndKeepsWhatItWasGiven) {
    const int far_end = open_unix_port();
    ASSERT_GE(far_end, 0);
    // At 9,600 baud 600 bytes would take 625 ms, more than 11 ticks, so a close that waited by
    // line rate would show clearly.
    const std::string text(600, 'q');
    port_write(reinterpret_cast<const u8*>(text.data()), u16(text.size()));
    // If nothing were pending, a close without a wait would prove nothing.
    ASSERT_GT(port_output_pending(), 0) << "the peer has read nothing yet";

    std::uint64_t (*saved_clock)() = platform_state().clock_source;
    platform_state().clock_source = fake_clock;
    // Starts exactly on tick 1000. Up to four looks at the clock stay within that tick, so the
    // close may check the time but not wait on it.
    fake_ms = 1000 * 55;
    close_ports();
    const u32 ticks_waited = fake_tick() - 1000;
    platform_state().clock_source = saved_clock;
    EXPECT_EQ(ticks_waited, 0u);
    // Read only after the port has closed: bytes already handed to the socket still reach the
    // peer.
    EXPECT_EQ(receive(far_end, text.size()), text);
}
