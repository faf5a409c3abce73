#include "twin/twin.h"

#include "files/context.h"
#include "files/files_state.h"
#include "files/service.h"
#include "link/engine.h"
#include "link/frames.h"
#include "link/link_state.h"
#include "link/ports.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/context.h"
#include "platform/dosfs.h"
#include "platform/hooks.h"
#include "platform/ini.h"
#include "platform/platform_state.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

namespace {

constexpr int SCHEDULER = 2;
// A whole frame's preamble, before its sync pair.
constexpr size_t PREAMBLE_BYTES = 8;
constexpr u8 PREAMBLE_BYTE = 0x55;
constexpr std::uint64_t US_PER_MS = 1000;
constexpr std::uint64_t US_PER_S = 1000000;
constexpr std::uint64_t BITS_PER_BYTE = 10; // start bit, eight data bits, stop bit
constexpr std::uint64_t START_US = 1000 * TICK_MS * US_PER_MS;
// The receiving terminal is given at most this much at once, below what its
// own input buffer holds, so that every byte handed over can be read at once.
constexpr int TERMINAL_ROOM = 4000;
// Real time allowed for a pseudo-terminal to pass on what it was given.
constexpr int REAL_LIMIT_MS = 5000;
// Reads of the clock without a wait before time creeps on, so that a loop
// that spins on the clock ends.
constexpr int SPIN_READS = 100000;
// Ticks within which both computers notice a pulled cable.
constexpr u32 LOSS_TICKS = 1000;
// A byte sent faster than the cable's top rate is garbled with
// probability 1/64, as on the virtual cable.
constexpr std::uint64_t OVERSPEED_FAULTS_PER_65536 = 1024;

std::uint64_t splitmix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

u32 rate_of(speed_t code) {
    static const struct {
        speed_t code;
        u32 rate;
    } rates[] = {{B9600, 9600},     {B19200, 19200},   {B38400, 38400},   {B57600, 57600},
                 {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600}};
    for (const auto& entry : rates) {
        if (entry.code == code) {
            return entry.rate;
        }
    }
    return 0;
}

// The rate the computer set on its end of the line: the master reports the
// settings its slave was given.
u32 line_rate(int master) {
    termios t{};
    if (tcgetattr(master, &t) != 0) {
        return 0;
    }
    return rate_of(cfgetospeed(&t));
}

int unread_count(int fd) {
    int n = 0;
    ioctl(fd, FIONREAD, &n);
    return n;
}

// A pseudo-terminal passes bytes on in the kernel's own time, usually
// within microseconds: the harness waits for them in short naps, up to a
// real-time bound.
struct RealBound {
    std::chrono::steady_clock::time_point end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(REAL_LIMIT_MS);
    // Naps briefly; false once the bound has passed.
    bool nap() {
        std::this_thread::sleep_for(std::chrono::microseconds(20));
        return std::chrono::steady_clock::now() < end;
    }
};

void report_nothing(const char*) {}

} // namespace

struct TwinComputer {
    int side;
    Context context{};
    std::thread thread;
    int master = -1;
    int keep = -1; // holds the terminal open while the computer reopens it
    std::string device;
    std::string config_dir;
    std::string drive_dir;
    // Set while the computer waits for the baton.
    bool waiting = true;
    int wait_fd = -1;
    std::uint64_t wake_us = START_US;
    bool idle = false; // the wait is its serve loop's, between passes
    std::function<void()> command;
    bool command_done = true;
    std::shared_ptr<i16> result = std::make_shared<i16>(0);
    bool started = false;
    bool quit = false;
    bool finished = false;
    // Bytes the computer wrote to its line, and those the cable took.
    std::uint64_t written = 0;
    std::uint64_t taken = 0;
    int spin_reads = 0;
    TwinEvents events;
};

// What the cable carries one way.
struct TwinDirection {
    struct Chunk {
        u32 rate;
        std::uint64_t start_us; // when the line began sending its first byte
        std::vector<u8> bytes;
        size_t done = 0; // bytes that have crossed
    };
    std::deque<Chunk> line;
    std::uint64_t line_free_us = 0;
    std::deque<u8> crossed; // crossed and held by the latency or the terminal's room
    size_t released = 0;    // crossed bytes that may be handed over
    std::uint64_t rng;
    std::vector<u8> scanned;   // the sender's bytes, for the frames on the wire
    size_t scanned_before = 0; // of them, bytes already looked at, kept for a preamble
};

struct Twin::World {
    TwinOptions options;
    std::string dir;
    TwinComputer computers[2] = {{LEFT}, {RIGHT}};
    TwinDirection directions[2]; // by sender
    std::vector<WireFrame> wire;
    struct Spoiling {
        u8 type;
        int left;
        int length;     // -1: any
    } spoiling[2] = {}; // by sender
    bool plugged = true;
    std::uint64_t now_us = START_US;
    std::mutex mutex;
    std::condition_variable baton_moved;
    int holder = SCHEDULER;
    bool failed_spin = false;
};

namespace {

Twin::World* world = nullptr;
thread_local TwinComputer* running = nullptr;

bool step_until(Twin::World& w, const std::function<bool()>& done, std::uint64_t deadline_us);
void record_frames(Twin::World& w, int from, TwinDirection& d, u8* bytes, size_t count);

std::uint64_t arrival_us(const TwinDirection::Chunk& c, size_t index) {
    return c.start_us + (std::uint64_t(index) + 1) * BITS_PER_BYTE * US_PER_S / c.rate;
}

// The moment a byte that crossed at arrived_us is handed over: at the next
// whole millisecond, as the virtual cable hands bytes over at most once a
// millisecond, or at the next burst of the latency.
std::uint64_t release_at(std::uint64_t arrived_us) {
    const std::uint64_t burst =
        std::uint64_t(world->options.latency_ms ? world->options.latency_ms : 1) * US_PER_MS;
    return (arrived_us + burst - 1) / burst * burst;
}

// The computer's own context, settings and thread's place.
void enter(TwinComputer& c) {
    running = &c;
    zl = &c.context;
    setenv("XDG_CONFIG_HOME", c.config_dir.c_str(), 1);
    c.spin_reads = 0;
}

// The baton passes to holder; the calling thread then waits for it to
// come back to me.
void pass_baton(int holder, int me) {
    std::unique_lock<std::mutex> lock(world->mutex);
    world->holder = holder;
    world->baton_moved.notify_all();
    world->baton_moved.wait(lock, [&] { return world->holder == me; });
}

void computer_wait(TwinComputer& c, int port_fd, int timeout_ms) {
    c.waiting = true;
    c.wait_fd = port_fd;
    c.wake_us = world->now_us + std::uint64_t(timeout_ms < 0 ? 0 : timeout_ms) * US_PER_MS;
    pass_baton(SCHEDULER, c.side);
    c.waiting = false;
    c.idle = false;
    enter(c);
}

std::uint64_t fake_clock() {
    if (running && ++running->spin_reads > SPIN_READS) {
        if (!world->failed_spin) {
            world->failed_spin = true;
            ADD_FAILURE() << "a loop spins on the clock without waiting";
        }
        world->now_us += US_PER_MS;
    }
    return world->now_us / US_PER_MS;
}

void twin_wait_events(int port_fd, int timeout_ms) {
    computer_wait(*running, port_fd, timeout_ms);
}

void twin_pause(int ms) {
    computer_wait(*running, -1, ms);
}

int counted_write(int fd, const u8* bytes, int count) {
    int n = real_serial_ops().write(fd, bytes, count);
    if (n > 0) {
        running->written += std::uint64_t(n);
    }
    return n;
}

void note_link_change(LinkEvent event) {
    if (event == LINK_CONNECTED) {
        ++running->events.connected;
    } else if (event == LINK_LOST) {
        ++running->events.lost;
    }
}

void note_served(u8 type, i16 result) {
    running->events.served.push_back({type, result});
}

void note_answered(u8 type, i16 result) {
    running->events.answered.push_back({type, result});
}

void write_settings(const TwinComputer& c, u32 max_baud, bool classic, bool lean_off) {
    std::filesystem::create_directories(c.config_dir + "/zoltlink");
    std::filesystem::create_directories(c.drive_dir);
    std::ofstream ini(c.config_dir + "/zoltlink/ZOLTLINK.INI");
    ini << "[ZOLT Link]\nPort=1\n[Ports]\nCOM1=" << c.device << "\n";
    if (max_baud) {
        ini << "MaxBaud=" << max_baud << "\n";
    }
    if (classic) {
        ini << "Classic=1\n";
    }
    if (lean_off) {
        ini << "LeanFrames=0\n";
    }
    ini << "[Drives]\nC=" << c.drive_dir << "\n";
}

// As a program starts: its settings, drives, service and ports, and the
// search for the other computer.
void start_program(TwinComputer& c) {
    platform_state().clock_source = fake_clock;
    platform_state().clock_pause = twin_pause;
    platform_state().serial_ops.write = counted_write;
    FrontHooks& hooks = platform_state().front_hooks;
    hooks.wait_events = twin_wait_events;
    hooks.link_changed = note_link_change;
    hooks.request_served = note_served;
    hooks.request_answered = note_answered;
    dos_load_drives(report_nothing);
    start_file_service();
    char port[260];
    get_setting("Port", port);
    link_state().port_choice = u8(std::atoi(port));
    EXPECT_EQ(link_open(link_state().port_choice), 1) << c.device;
    put_u16(link_state().hello + 6, world->options.hello_ids[c.side]);
}

// One pass of the program's main loop with nothing but the core: the idle
// step, then a sleep until input or the next tick.
void serve_pass(TwinComputer& c) {
    yield_messages();
    link_idle();
    yield_messages();
    c.idle = true;
    wait_for_input();
}

void computer_main(TwinComputer& c) {
    {
        std::unique_lock<std::mutex> lock(world->mutex);
        world->baton_moved.wait(lock, [&] { return world->holder == c.side; });
    }
    enter(c);
    c.waiting = false;
    start_program(c);
    c.started = true;
    while (!c.quit) {
        if (c.command) {
            std::function<void()> command = std::move(c.command);
            c.command = nullptr;
            command();
            c.command_done = true;
            continue;
        }
        serve_pass(c);
    }
    close_ports();
    context_release(c.context);
    zl = nullptr;
    std::lock_guard<std::mutex> lock(world->mutex);
    c.finished = true;
    world->holder = SCHEDULER;
    world->baton_moved.notify_all();
}

bool open_pty(TwinComputer& c) {
    c.master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (c.master < 0 || grantpt(c.master) != 0 || unlockpt(c.master) != 0) {
        return false;
    }
    c.device = ptsname(c.master);
    c.keep = open(c.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios line{};
    if (c.keep < 0 || tcgetattr(c.keep, &line) != 0) {
        return false;
    }
    cfmakeraw(&line);
    cfsetspeed(&line, B9600);
    return tcsetattr(c.keep, TCSANOW, &line) == 0;
}

} // namespace

Twin::Twin(const TwinOptions& options) : world_(new World) {
    EXPECT_EQ(world, nullptr) << "one Twin at a time";
    world = world_;
    world_->options = options;
    char pattern[] = "/tmp/zl-twin.XXXXXX";
    world_->dir = mkdtemp(pattern);
    for (TwinComputer& c : world_->computers) {
        const std::string name = c.side == LEFT ? "/left" : "/right";
        c.config_dir = world_->dir + name + "/config";
        c.drive_dir = world_->dir + name + "/c";
        EXPECT_TRUE(open_pty(c)) << "no pseudo-terminal";
        write_settings(c, options.max_baud[c.side], options.classic[c.side],
                       options.lean_off[c.side]);
        world_->directions[c.side].rng = options.seed * 2 + std::uint64_t(c.side);
    }
    for (TwinComputer& c : world_->computers) {
        c.thread = std::thread(computer_main, std::ref(c));
    }
    EXPECT_TRUE(run_until(
        [&] { return world_->computers[0].started && world_->computers[1].started; }, 100))
        << "the programs did not start";
}

Twin::~Twin() {
    for (TwinComputer& c : world_->computers) {
        c.quit = true;
    }
    step_until(
        *world_, [&] { return world_->computers[0].finished && world_->computers[1].finished; },
        world_->now_us + 2000 * TICK_MS * US_PER_MS);
    for (TwinComputer& c : world_->computers) {
        if (!c.finished) {
            std::fprintf(stderr, "twin: a computer did not end its command\n");
            std::abort();
        }
        c.thread.join();
        close(c.master);
        close(c.keep);
    }
    unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(world_->dir);
    delete world_;
    world = nullptr;
}

namespace {

// Everything the computer wrote, from the master, at the rate its end is
// set to: the write has not left the pseudo-terminal when the write
// returns, but the count says how much is on its way.
void take_sent(Twin::World& w, TwinComputer& c, TwinDirection& d) {
    std::vector<u8> bytes;
    RealBound bound;
    while (c.taken + bytes.size() < c.written) {
        u8 chunk[4096];
        ssize_t n = read(c.master, chunk, sizeof chunk);
        if (n > 0) {
            bytes.insert(bytes.end(), chunk, chunk + n);
        } else if (!bound.nap()) {
            ADD_FAILURE() << "bytes written never reached the cable";
            break;
        }
    }
    c.taken = c.written;
    if (bytes.empty()) {
        return;
    }
    record_frames(w, c.side, d, bytes.data(), bytes.size());
    const u32 rate = line_rate(c.master);
    if (!w.plugged || rate == 0) {
        return;
    }
    TwinDirection::Chunk chunk{rate, d.line_free_us > w.now_us ? d.line_free_us : w.now_us,
                               std::move(bytes)};
    d.line_free_us = arrival_us(chunk, chunk.bytes.size() - 1);
    d.line.push_back(std::move(chunk));
}

// The frames among the bytes a computer sent, by their sync bytes and CRC.
// The bytes scanned keep the last few before the scan goes on, so that a
// frame's preamble is seen however its bytes were written. A frame to be
// spoilt ends among these bytes, the new ones: its last CRC byte is changed
// there.
void record_frames(Twin::World& w, int from, TwinDirection& d, u8* bytes, size_t count) {
    std::vector<u8>& s = d.scanned;
    const size_t fresh = s.size();
    s.insert(s.end(), bytes, bytes + count);
    size_t i = d.scanned_before;
    while (i + 2 + 4 <= s.size()) {
        if (s[i] != SYNC_FIRST || s[i + 1] != SYNC_SECOND) {
            ++i;
            continue;
        }
        const u8* body = s.data() + i + 2;
        const u16 length = get_u16(body + 2);
        if (length > LARGE_PAYLOAD) {
            ++i;
            continue;
        }
        if (i + 2 + 4 + length + 4 > s.size()) {
            break;
        }
        if (crc32_update(0, body, u32(4 + length)) != get_u32(body + 4 + length)) {
            ++i;
            continue;
        }
        const bool preamble = i >= PREAMBLE_BYTES &&
                              std::all_of(s.begin() + long(i - PREAMBLE_BYTES), s.begin() + long(i),
                                          [](u8 b) { return b == PREAMBLE_BYTE; });
        w.wire.push_back(
            {from, u32(w.now_us / US_PER_MS / TICK_MS), body[0], body[1], length, preamble});
        const size_t last = i + 2 + 4 + length + 4 - 1;
        Twin::World::Spoiling& spoiling = w.spoiling[from];
        if (spoiling.left > 0 && (body[0] & 0x7F) == spoiling.type &&
            (spoiling.length < 0 || spoiling.length == length) && last >= fresh) {
            bytes[last - fresh] ^= 0xFF;
            --spoiling.left;
        }
        i += 2 + 4 + length + 4;
    }
    const size_t kept = std::min(i, PREAMBLE_BYTES);
    s.erase(s.begin(), s.begin() + long(i - kept));
    d.scanned_before = kept;
}

// The bytes that have crossed by now, spoilt as the line would spoil them.
void cross(Twin::World& w, TwinDirection& d, const TwinComputer& to) {
    if (d.line.empty()) {
        return;
    }
    const u32 rx_rate = line_rate(to.master);
    while (!d.line.empty()) {
        TwinDirection::Chunk& c = d.line.front();
        while (c.done < c.bytes.size() && arrival_us(c, c.done) <= w.now_us) {
            const std::uint64_t r = splitmix64(d.rng);
            bool bad = rx_rate != c.rate;
            if (w.options.cable_max_baud && c.rate > w.options.cable_max_baud &&
                (r & 0xFFFF) < OVERSPEED_FAULTS_PER_65536) {
                bad = true;
            }
            if (w.options.noise > 0 &&
                double((r >> 16) & 0xFFFFFFFF) < w.options.noise * 4294967296.0) {
                bad = true;
            }
            const u8 byte = c.bytes[c.done];
            // One garbled byte in eight is lost in a framing error.
            if (!bad) {
                d.crossed.push_back(byte);
            } else if (((r >> 48) & 7) != 0) {
                d.crossed.push_back(u8(byte ^ (1 + (r >> 56) % 255)));
            }
            if (release_at(arrival_us(c, c.done)) <= w.now_us) {
                d.released = d.crossed.size();
            }
            ++c.done;
        }
        if (c.done < c.bytes.size()) {
            break;
        }
        d.line.pop_front();
    }
}

// Hands what may be handed over to the receiving terminal, as far as it has
// room, and waits until it can be read there.
void feed(TwinDirection& d, const TwinComputer& to) {
    const int before = unread_count(to.keep);
    const size_t room = before < TERMINAL_ROOM ? size_t(TERMINAL_ROOM - before) : 0;
    const size_t n = d.released < room ? d.released : room;
    if (n == 0) {
        return;
    }
    std::vector<u8> bytes(d.crossed.begin(), d.crossed.begin() + long(n));
    size_t written = 0;
    RealBound bound;
    while (written < n) {
        ssize_t k = write(to.master, bytes.data() + written, n - written);
        if (k > 0) {
            written += size_t(k);
        } else if (!bound.nap()) {
            ADD_FAILURE() << "the terminal takes no more bytes";
            break;
        }
    }
    d.crossed.erase(d.crossed.begin(), d.crossed.begin() + long(n));
    d.released -= n;
    while (unread_count(to.keep) < before + int(written)) {
        if (!bound.nap()) {
            ADD_FAILURE() << "bytes handed over never arrived";
            return;
        }
    }
}

bool ready(const Twin::World& w, const TwinComputer& c) {
    if (c.finished || !c.waiting) {
        return false;
    }
    // A computer told to quit wakes from its serve loop's wait; one that
    // waits deeper (a speed negotiation) goes on in the clock's time.
    return c.wake_us <= w.now_us || (c.idle && (c.quit || c.command)) ||
           (c.wait_fd >= 0 && unread_count(c.keep) > 0);
}

// When the next thing happens that a waiting computer would wake for.
std::uint64_t next_event_us(const Twin::World& w) {
    std::uint64_t next = UINT64_MAX;
    for (const TwinComputer& c : w.computers) {
        if (c.finished) {
            continue;
        }
        next = std::min(next, c.wake_us);
        const TwinDirection& d = w.directions[1 - c.side];
        if (c.wait_fd < 0) {
            continue;
        }
        if (d.released > 0) {
            next = std::min(next, w.now_us);
        } else if (!d.crossed.empty()) {
            next = std::min(next, release_at(w.now_us));
        } else if (!d.line.empty()) {
            const TwinDirection::Chunk& first = d.line.front();
            next = std::min(next, release_at(arrival_us(first, first.done)));
        }
    }
    return next;
}

} // namespace

namespace {

bool step_until(Twin::World& w, const std::function<bool()>& done, std::uint64_t deadline_us) {
    int last = RIGHT;
    for (;;) {
        for (TwinComputer& c : w.computers) {
            take_sent(w, c, w.directions[c.side]);
        }
        for (TwinComputer& c : w.computers) {
            cross(w, w.directions[1 - c.side], c);
            feed(w.directions[1 - c.side], c);
        }
        if (done()) {
            return true;
        }
        // Of two computers ready at once, the one that waited longer runs.
        TwinComputer* next = nullptr;
        for (int k = 1; k <= 2; ++k) {
            TwinComputer& c = w.computers[(last + k) % 2];
            if (ready(w, c) && (!next || c.wake_us < next->wake_us)) {
                next = &c;
            }
        }
        if (next) {
            last = next->side;
            pass_baton(next->side, SCHEDULER);
            continue;
        }
        std::uint64_t at = next_event_us(w);
        if (at > deadline_us) {
            w.now_us = std::max(w.now_us, deadline_us);
            return false;
        }
        w.now_us = std::max(w.now_us, at);
    }
}

} // namespace

bool Twin::run_until(const std::function<bool()>& done, u32 max_ticks) {
    return step_until(*world_, done,
                      world_->now_us + std::uint64_t(max_ticks) * TICK_MS * US_PER_MS);
}

void Twin::run_for(u32 ticks) {
    run_until([] { return false; }, ticks);
}

void Twin::start(int side, const std::function<i16()>& command) {
    TwinComputer& c = world_->computers[side];
    EXPECT_FALSE(c.command) << "a command waits already";
    c.command_done = false;
    c.result = std::make_shared<i16>(0);
    c.command = [command, result = c.result] { *result = command(); };
}

bool Twin::command_done(int side) const {
    return world_->computers[side].command_done;
}

i16 Twin::finish(int side, u32 max_ticks) {
    const bool ended = run_until([&] { return command_done(side); }, max_ticks);
    EXPECT_TRUE(ended) << "the command did not end within " << max_ticks << " ticks";
    return *world_->computers[side].result;
}

i16 Twin::run(int side, const std::function<i16()>& command, u32 max_ticks) {
    start(side, command);
    return finish(side, max_ticks);
}

const LinkState& Twin::link(int side) const {
    return *world_->computers[side].context.link;
}

const TwinEvents& Twin::events(int side) const {
    return world_->computers[side].events;
}

const std::string& Twin::drive(int side) const {
    return world_->computers[side].drive_dir;
}

const std::vector<WireFrame>& Twin::wire() const {
    return world_->wire;
}

u32 Twin::tick() const {
    return u32(world_->now_us / US_PER_MS / TICK_MS);
}

bool Twin::connected() const {
    // Connected as each front was told: the extended link's probe, when
    // both offer it, is over on both sides.
    for (int side : {LEFT, RIGHT}) {
        if (!link(side).connected || events(side).connected <= events(side).lost) {
            return false;
        }
    }
    return true;
}

void Twin::unplug() {
    world_->plugged = false;
    for (TwinDirection& d : world_->directions) {
        d.line.clear();
        d.line_free_us = 0;
    }
}

void Twin::plug() {
    world_->plugged = true;
}

bool Twin::unplug_until_both_lost(int side) {
    unplug();
    const bool lost =
        run_until([&] { return !link(LEFT).connected && !link(RIGHT).connected; }, LOSS_TICKS);
    EXPECT_TRUE(lost) << "the connection outlived the unplug";
    const bool waits = !command_done(side);
    EXPECT_TRUE(waits) << "the command did not wait for the connection";
    plug();
    return lost && waits;
}

void Twin::spoil_frames(int from, u8 type, int count, int length) {
    world_->spoiling[from] = {type, count, length};
}

void Twin::babble(int to, size_t count) {
    World& w = *world_;
    TwinDirection& d = w.directions[1 - to];
    std::vector<u8> bytes(count);
    for (u8& b : bytes) {
        b = u8(splitmix64(d.rng));
        if (b == SYNC_FIRST) {
            b = 0;
        }
    }
    TwinDirection::Chunk chunk{line_rate(w.computers[to].master),
                               d.line_free_us > w.now_us ? d.line_free_us : w.now_us,
                               std::move(bytes)};
    d.line_free_us = arrival_us(chunk, chunk.bytes.size() - 1);
    d.line.push_back(std::move(chunk));
}

void Twin::set_noise(double noise) {
    world_->options.noise = noise;
}

std::vector<WireFrame> frames_of(const Twin& twin, int from, u8 type, size_t since) {
    std::vector<WireFrame> found;
    for (size_t i = since; i < twin.wire().size(); ++i) {
        const WireFrame& f = twin.wire()[i];
        if (f.from == from && (f.type & 0x7F) == type) {
            found.push_back(f);
        }
    }
    return found;
}
