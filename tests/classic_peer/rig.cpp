#include "classic_peer/rig.h"

#include "files/context.h"
#include "files/service.h"
#include "link/engine.h"
#include "link/link_state.h"
#include "link/ports.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/context.h"
#include "platform/dosfs.h"
#include "platform/hooks.h"
#include "platform/platform_state.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

enum Side : int { PROGRAM = 0, PEER = 1 };

constexpr std::uint64_t START_MS = 1000 * TICK_MS;
// The receiving terminal is given at most this much at once, below what its
// input buffer holds, so that every byte handed over can be read at once.
constexpr int TERMINAL_ROOM = 4000;
// Real time allowed for a pseudo-terminal to pass bytes on.
constexpr int REAL_LIMIT_MS = 5000;
// Reads of the clock without a wait before time creeps on, so that a loop
// that spins on the clock ends.
constexpr int SPIN_READS = 100000;
constexpr u8 NO_RATE = 0xFF;

struct Party {
    std::uint64_t wake_ms = START_MS;
    bool watches_input = false;
    bool finished = false;
    int clock_reads = 0;
};

} // namespace

struct ClassicRig::World {
    ClassicRigOptions options;
    std::string dir, config_dir, our_drive, peer_drive, device;
    int master = -1;
    int keep = -1; // holds the terminal open while the program reopens it
    Context context{};
    Context* saved_context = nullptr;
    classic::Peer peer;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable baton_moved;
    int holder = PROGRAM;
    std::uint64_t now_ms = START_MS;
    Party parties[2];
    bool quit = false;
    std::function<i16(classic::Peer&)> command;
    bool command_done = true;
    i16 command_result = 0;
    std::deque<u8> to_program; // what the peer sent, not yet in the terminal
    std::deque<u8> to_peer;    // what the program sent, not yet read by the peer
    u8 peer_speed = 0;
    std::vector<u8> streams[2]; // by sender, for the frames
    std::vector<ClassicRigFrame> wire;
    ClassicRigEvents events;
    std::uint64_t noise_state = 1;
    bool spun = false;
};

namespace {

ClassicRig::World* world = nullptr;

int unread_count(int fd) {
    int n = 0;
    ioctl(fd, FIONREAD, &n);
    return n;
}

// Waits briefly for the kernel; false once the real-time bound has passed.
bool nap(std::chrono::steady_clock::time_point end) {
    std::this_thread::sleep_for(std::chrono::microseconds(20));
    return std::chrono::steady_clock::now() < end;
}

std::chrono::steady_clock::time_point real_bound() {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(REAL_LIMIT_MS);
}

// The speed index our side's end is set to: the master reports the
// settings its slave was given.
u8 program_speed(const ClassicRig::World& w) {
    static const speed_t codes[] = {B9600,   B19200,  B38400,  B57600,
                                    B115200, B230400, B460800, B921600};
    termios t{};
    if (tcgetattr(w.keep, &t) != 0) {
        return NO_RATE;
    }
    const speed_t code = cfgetospeed(&t);
    for (u8 i = 0; i < 8; ++i) {
        if (codes[i] == code) {
            return i;
        }
    }
    return NO_RATE;
}

// Bytes sent at one rate and received at another come out as noise, as do
// bytes faster than the line carries, and some by the line's own noise.
void spoil(ClassicRig::World& w, std::vector<u8>& bytes) {
    const u8 rate = program_speed(w);
    const bool unreadable = rate != w.peer_speed || rate > w.options.line_top_speed;
    for (u8& b : bytes) {
        w.noise_state = w.noise_state * 6364136223846793005ull + 1442695040888963407ull;
        const double chance = double(w.noise_state >> 11) / double(1ull << 53);
        if (unreadable || chance < w.options.noise) {
            b = u8(b ^ (1 + (w.noise_state >> 3) % 255));
        }
    }
}

void record(ClassicRig::World& w, int from, const u8* bytes, size_t count) {
    std::vector<u8>& s = w.streams[from];
    s.insert(s.end(), bytes, bytes + count);
    for (classic::PeerFrame& f : classic::scan_frames(s)) {
        w.wire.push_back({from == PROGRAM, u32(w.now_ms / TICK_MS), std::move(f)});
    }
}

// Hands the peer's bytes to the terminal as far as it has room, and waits
// until they can be read there.
void feed_program(ClassicRig::World& w) {
    const int before = unread_count(w.keep);
    const size_t room = before < TERMINAL_ROOM ? size_t(TERMINAL_ROOM - before) : 0;
    const size_t n = std::min(room, w.to_program.size());
    if (n == 0) {
        return;
    }
    std::vector<u8> bytes(w.to_program.begin(), w.to_program.begin() + long(n));
    w.to_program.erase(w.to_program.begin(), w.to_program.begin() + long(n));
    const auto end = real_bound();
    size_t written = 0;
    while (written < n) {
        const ssize_t k = write(w.master, bytes.data() + written, n - written);
        if (k > 0) {
            written += size_t(k);
        } else if (!nap(end)) {
            ADD_FAILURE() << "the terminal takes no more bytes";
            return;
        }
    }
    while (unread_count(w.keep) < before + int(n)) {
        if (!nap(end)) {
            ADD_FAILURE() << "bytes handed over never arrived";
            return;
        }
    }
}

bool has_input(const ClassicRig::World& w, int side) {
    return side == PROGRAM ? unread_count(w.keep) > 0 : !w.to_peer.empty();
}

bool ready(const ClassicRig::World& w, int side) {
    const Party& p = w.parties[side];
    return !p.finished && (p.wake_ms <= w.now_ms || (p.watches_input && has_input(w, side)));
}

// The baton goes to holder; the calling thread waits until it comes back.
void pass_baton(ClassicRig::World& w, int holder, int me) {
    std::unique_lock<std::mutex> lock(w.mutex);
    w.holder = holder;
    w.baton_moved.notify_all();
    w.baton_moved.wait(lock, [&] { return w.holder == me; });
}

// A side sleeps until its input or its time: the other side runs while it
// can, and the clock moves when neither can. Of two sides ready at once,
// the one that waited runs first.
void rig_wait(int me, int timeout_ms, bool for_input) {
    ClassicRig::World& w = *world;
    Party& self = w.parties[me];
    self.wake_ms = w.now_ms + std::uint64_t(std::max(timeout_ms, 0));
    self.watches_input = for_input;
    bool handed = false;
    for (;;) {
        feed_program(w);
        if (ready(w, 1 - me) && !(handed && ready(w, me))) {
            pass_baton(w, 1 - me, me);
            handed = true;
            continue;
        }
        if (ready(w, me)) {
            break;
        }
        std::uint64_t next = self.wake_ms;
        const Party& other = w.parties[1 - me];
        if (!other.finished) {
            next = std::min(next, other.wake_ms);
        }
        w.now_ms = std::max(w.now_ms, next);
    }
    self.clock_reads = 0;
}

std::uint64_t read_clock() {
    ClassicRig::World& w = *world;
    if (++w.parties[w.holder].clock_reads > SPIN_READS) {
        if (!w.spun) {
            w.spun = true;
            ADD_FAILURE() << "a loop spins on the clock without waiting";
        }
        ++w.now_ms;
    }
    return w.now_ms;
}

// Our side's hooks.

void program_wait_events(int port_fd, int timeout_ms) {
    rig_wait(PROGRAM, timeout_ms, port_fd >= 0);
}

void program_pause(int ms) {
    rig_wait(PROGRAM, ms, false);
}

int program_write(int fd, const u8* bytes, int count) {
    ClassicRig::World& w = *world;
    std::vector<u8> sent(bytes, bytes + count);
    spoil(w, sent);
    const int n = real_serial_ops().write(fd, sent.data(), count);
    if (n <= 0) {
        return n;
    }
    record(w, PROGRAM, bytes, size_t(n));
    // What the program wrote is taken from the far end at once, so that a
    // flush of its end cannot lose what has left.
    const auto end = real_bound();
    for (int taken = 0; taken < n;) {
        u8 chunk[4096];
        const ssize_t k = read(w.master, chunk, std::min<size_t>(sizeof chunk, size_t(n - taken)));
        if (k > 0) {
            w.to_peer.insert(w.to_peer.end(), chunk, chunk + k);
            taken += int(k);
        } else if (!nap(end)) {
            ADD_FAILURE() << "bytes written never reached the far end";
            break;
        }
    }
    return n;
}

void note_link_change(LinkEvent event) {
    ClassicRig::World& w = *world;
    if (event == LINK_CONNECTED) {
        ++w.events.connected;
        w.events.connected_tick = u32(w.now_ms / TICK_MS);
    } else if (event == LINK_LOST) {
        ++w.events.lost;
    }
}

void report_nothing(const char*) {}

// The peer's line.

std::uint64_t peer_clock(void*) {
    return read_clock();
}

int peer_read(void*, u8* bytes, int max) {
    ClassicRig::World& w = *world;
    const int n = int(std::min(w.to_peer.size(), size_t(max)));
    std::copy(w.to_peer.begin(), w.to_peer.begin() + n, bytes);
    w.to_peer.erase(w.to_peer.begin(), w.to_peer.begin() + n);
    return n;
}

void peer_write(void*, const u8* bytes, int count) {
    ClassicRig::World& w = *world;
    record(w, PEER, bytes, size_t(count));
    std::vector<u8> sent(bytes, bytes + count);
    spoil(w, sent);
    w.to_program.insert(w.to_program.end(), sent.begin(), sent.end());
    feed_program(w);
}

void peer_set_speed(void*, u8 speed_index) {
    world->peer_speed = speed_index;
}

void peer_wait(void*, int timeout_ms) {
    rig_wait(PEER, timeout_ms, true);
}

void peer_pause(void*, int ms) {
    rig_wait(PEER, ms, false);
}

void peer_main(ClassicRig::World& w) {
    {
        std::unique_lock<std::mutex> lock(w.mutex);
        w.baton_moved.wait(lock, [&] { return w.holder == PEER; });
    }
    classic::PeerLine line;
    line.now_ms = peer_clock;
    line.read = peer_read;
    line.write = peer_write;
    line.set_speed = peer_set_speed;
    line.wait = peer_wait;
    line.pause = peer_pause;
    classic::peer_start(w.peer, w.options.peer, line);
    while (!w.quit) {
        if (w.command) {
            std::function<i16(classic::Peer&)> command = std::move(w.command);
            w.command = nullptr;
            w.command_result = command(w.peer);
            w.command_done = true;
            continue;
        }
        classic::peer_idle(w.peer);
        classic::peer_wait(w.peer);
    }
    std::lock_guard<std::mutex> lock(w.mutex);
    w.parties[PEER].finished = true;
    w.holder = PROGRAM;
    w.baton_moved.notify_all();
}

bool open_pty(ClassicRig::World& w) {
    char name[256];
    termios raw{};
    cfmakeraw(&raw);
    cfsetspeed(&raw, B9600);
    if (openpty(&w.master, &w.keep, name, &raw, nullptr) != 0) {
        return false;
    }
    w.device = name;
    return fcntl(w.master, F_SETFL, O_NONBLOCK) == 0 && fcntl(w.keep, F_SETFL, O_NONBLOCK) == 0;
}

void write_settings(const ClassicRig::World& w) {
    std::filesystem::create_directories(w.config_dir + "/zoltlink");
    std::filesystem::create_directories(w.our_drive);
    std::filesystem::create_directories(w.peer_drive);
    std::ofstream ini(w.config_dir + "/zoltlink/ZOLTLINK.INI");
    ini << "[ZOLT Link]\nPort=1\n[Ports]\nCOM1=" << w.device << "\n";
    if (w.options.max_baud) {
        ini << "MaxBaud=" << w.options.max_baud << "\n";
    }
    ini << "[Drives]\nC=" << w.our_drive << "\n";
}

// As the program starts: its settings, drives, service and port.
void start_program(ClassicRig::World& w) {
    w.saved_context = zl;
    zl = &w.context;
    setenv("XDG_CONFIG_HOME", w.config_dir.c_str(), 1);
    platform_state().clock_source = read_clock;
    platform_state().clock_pause = program_pause;
    platform_state().serial_ops.write = program_write;
    FrontHooks& hooks = platform_state().front_hooks;
    hooks.wait_events = program_wait_events;
    hooks.link_changed = note_link_change;
    dos_load_drives(report_nothing);
    start_file_service();
    link_state().classic_forced = w.options.classic_forced ? 1 : 0;
    EXPECT_EQ(link_open(1), 1) << w.device;
    put_u16(link_state().hello + 6, w.options.our_id);
}

} // namespace

ClassicRig::ClassicRig(const ClassicRigOptions& options) : world_(new World) {
    EXPECT_EQ(world, nullptr) << "one rig at a time";
    world = world_;
    World& w = *world_;
    w.options = options;
    char pattern[] = "/tmp/zl-classic.XXXXXX";
    w.dir = mkdtemp(pattern);
    w.config_dir = w.dir + "/config";
    w.our_drive = w.dir + "/ours";
    w.peer_drive = w.dir + "/peer";
    w.options.peer.root = w.peer_drive;
    EXPECT_TRUE(open_pty(w)) << "no pseudo-terminal";
    write_settings(w);
    w.thread = std::thread(peer_main, std::ref(w));
    start_program(w);
}

ClassicRig::~ClassicRig() {
    World& w = *world_;
    close_ports();
    context_release(w.context);
    zl = w.saved_context;
    w.parties[PROGRAM].finished = true;
    w.quit = true;
    pass_baton(w, PEER, PROGRAM);
    w.thread.join();
    if (w.peer.file >= 0) {
        close(w.peer.file);
    }
    close(w.master);
    close(w.keep);
    unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(w.dir);
    delete world_;
    world = nullptr;
}

bool ClassicRig::run_until(const std::function<bool()>& done, u32 max_ticks) {
    const u32 end = tick() + max_ticks;
    while (!done()) {
        if (tick() >= end) {
            return false;
        }
        yield_messages();
        link_idle();
        yield_messages();
        wait_for_input();
    }
    return true;
}

i16 ClassicRig::peer_run(const std::function<i16(classic::Peer&)>& command, u32 max_ticks) {
    World& w = *world_;
    w.command = command;
    w.command_done = false;
    EXPECT_TRUE(run_until([&] { return w.command_done; }, max_ticks))
        << "the peer's command did not end within " << max_ticks << " ticks";
    return w.command_result;
}

const classic::Peer& ClassicRig::peer() const {
    return world_->peer;
}

const std::vector<ClassicRigFrame>& ClassicRig::wire() const {
    return world_->wire;
}

const ClassicRigEvents& ClassicRig::events() const {
    return world_->events;
}

const std::string& ClassicRig::our_drive() const {
    return world_->our_drive;
}

const std::string& ClassicRig::peer_drive() const {
    return world_->peer_drive;
}

u32 ClassicRig::tick() const {
    return u32(world_->now_ms / TICK_MS);
}

bool ClassicRig::connected() const {
    return link_state().connected && world_->events.connected > world_->events.lost &&
           world_->peer.connected;
}
