// zoltlink-cable: a virtual null-modem cable between two pseudo-terminals.
//
// A pseudo-terminal passes bytes at once whatever speed its ends are set
// to, so the cable takes every byte off the sending end as soon as it is
// written and keeps it in its own transmit queue, like a UART's buffer,
// then hands it to the other end when ten bit times at the sender's rate
// have passed. A byte that arrives at an end set to another rate comes out
// garbled, as it would from a UART at the wrong speed. With --latency the
// receiving end gets what has crossed the line only in bursts every MS
// milliseconds, as from a USB serial adapter whose latency timer holds its
// input until it runs out.
//
//   zoltlink-cable [--max-baud N] [--noise P] [--extra K] [--seed S]
//                  [--latency MS] [--timeout SECONDS] DIR
//
// DIR/A and DIR/B are the cable's ends, DIR/X1 ... DIR/XK ports connected to
// nothing. "ready" on stdout once they exist. SIGUSR1 pulls the plug and
// SIGUSR2 puts it back ("unplugged", "plugged" on stdout once done).
// SIGTERM, SIGINT, SIGHUP or the timeout end it; it then prints what each
// direction carried on stderr.
#include "platform/command_line.h"
#include "platform/types.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using u64 = std::uint64_t;

constexpr u64 NS_PER_S = 1'000'000'000;
constexpr u64 BITS_PER_BYTE = 10; // 8N1: start bit, eight data bits, stop bit
// Bytes are handed over at most once a millisecond: at high rates in small
// batches, at 9,600 baud (1.04 ms a byte) one by one on time.
constexpr u64 BATCH_NS = 1'000'000;
// A sender further ahead of the line than this is not read until the line
// catches up, so the pseudo-terminal's own buffer then holds the writer back.
constexpr size_t LINE_CAP = 1 << 20;
// What has arrived while the receiver does not read waits here once the
// terminal's own input buffer (some 14 KB) is full; beyond this the
// receiving UART overruns and the bytes are lost.
constexpr size_t ARRIVED_CAP = 64 * 1024;
constexpr size_t READ_SIZE = 4096;
// A byte sent faster than --max-baud is garbled with probability 1/64.
constexpr u64 OVERSPEED_FAULTS_PER_65536 = 1024;
constexpr int MAX_EXTRA = 8;
constexpr u64 NS_PER_MS = 1'000'000;
constexpr u64 MAX_LATENCY_MS = 60'000;
constexpr double MAX_TIMEOUT_S = 365 * 24 * 3600; // a year

struct Options {
    const char* dir;
    u32 max_baud; // 0: the cable carries every rate
    double noise;
    int extra;
    u64 seed;
    u64 latency_ns;   // 0: every byte is handed over as soon as it has arrived
    double timeout_s; // 0: run until a signal
};

struct End {
    int master;
    int slave; // held open so the device survives its user closing it
    std::string link;
};

// Bytes taken from the sender in one read, all at the rate it had set then.
struct Chunk {
    u32 rate;
    u64 start_ns; // when the line began sending the first of them
    std::vector<u8> bytes;
    size_t done; // bytes already arrived
};

struct Direction {
    const char* name;
    End* from;
    End* to;
    std::deque<Chunk> line;
    size_t line_bytes;
    u64 line_free_ns; // when the last queued byte has left the line
    std::vector<u8> arrived;
    size_t arrived_pos;
    size_t released; // arrived[arrived_pos, released) may be handed over
    u64 rng;
    // carried: bytes that reached the receiving end, garbled or not;
    // corrupted: those of them that were garbled or vanished;
    // lost: bytes sent but never received (plug pulled, overrun, shut down).
    u64 carried;
    u64 corrupted;
    u64 lost;
};

struct Extra {
    End end;
    u64 swallowed;
};

u64 now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return u64(ts.tv_sec) * NS_PER_S + u64(ts.tv_nsec);
}

u64 splitmix64(u64& state) {
    u64 z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

u32 baud_of(speed_t speed) {
    static const struct {
        speed_t code;
        u32 baud;
    } table[] = {
        {B50, 50},           {B75, 75},           {B110, 110},         {B134, 134},
        {B150, 150},         {B200, 200},         {B300, 300},         {B600, 600},
        {B1200, 1200},       {B1800, 1800},       {B2400, 2400},       {B4800, 4800},
        {B9600, 9600},       {B19200, 19200},     {B38400, 38400},     {B57600, 57600},
        {B115200, 115200},   {B230400, 230400},   {B460800, 460800},   {B500000, 500000},
        {B576000, 576000},   {B921600, 921600},   {B1000000, 1000000}, {B1152000, 1152000},
        {B1500000, 1500000}, {B2000000, 2000000}, {B2500000, 2500000}, {B3000000, 3000000},
        {B3500000, 3500000}, {B4000000, 4000000},
    };
    for (const auto& entry : table) {
        if (entry.code == speed)
            return entry.baud;
    }
    return 0;
}

// The master reports the settings its slave was given.
u32 send_rate(const End& end) {
    termios t;
    if (tcgetattr(end.master, &t) != 0)
        return 0;
    return baud_of(cfgetospeed(&t));
}

u32 receive_rate(const End& end) {
    termios t;
    if (tcgetattr(end.master, &t) != 0)
        return 0;
    speed_t in = cfgetispeed(&t);
    return baud_of(in == B0 ? cfgetospeed(&t) : in);
}

u64 arrival_ns(const Chunk& c, size_t index) {
    return c.start_ns + (u64(index) + 1) * BITS_PER_BYTE * NS_PER_S / c.rate;
}

bool open_end(End& end, const std::string& link) {
    end.master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (end.master < 0 || grantpt(end.master) != 0 || unlockpt(end.master) != 0)
        return false;
    const char* device = ptsname(end.master);
    if (!device)
        return false;
    end.slave = open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (end.slave < 0)
        return false;
    // Raw from the start, as a serial port is: a terminal's default echo
    // would send every received byte straight back down the cable.
    termios t;
    if (tcgetattr(end.slave, &t) != 0)
        return false;
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    cfsetspeed(&t, B9600);
    if (tcsetattr(end.slave, TCSANOW, &t) != 0)
        return false;
    unlink(link.c_str()); // left behind by a cable that was killed: taken_by_another let it be
    if (symlink(device, link.c_str()) != 0)
        return false;
    end.link = link;
    return true;
}

// Something stands at path that the cable must not replace: anything but
// the link to a pseudo-terminal that a killed cable leaves behind.
bool taken_by_another(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return errno != ENOENT;
    char target[64];
    ssize_t n = S_ISLNK(st.st_mode) ? readlink(path.c_str(), target, sizeof target - 1) : -1;
    if (n < 0)
        return true;
    target[n] = 0;
    return std::strncmp(target, "/dev/pts/", 9) != 0;
}

u8 arrive(Direction& d, const Options& o, u32 rx_rate, u32 tx_rate, u8 byte, bool& kept) {
    // One draw a byte, so the faults depend only on the seed and the byte's
    // place in the stream, never on how the bytes were batched.
    u64 r = splitmix64(d.rng);
    bool bad = rx_rate != tx_rate;
    if (o.max_baud && tx_rate > o.max_baud && (r & 0xFFFF) < OVERSPEED_FAULTS_PER_65536)
        bad = true;
    if (o.noise > 0 && double((r >> 16) & 0xFFFFFFFF) < o.noise * 4294967296.0)
        bad = true;
    kept = true;
    d.carried++;
    if (!bad)
        return byte;
    d.corrupted++;
    kept = ((r >> 48) & 7) != 0; // one garbled byte in eight is lost in a framing error
    return u8(byte ^ (1 + (r >> 56) % 255));
}

void advance(Direction& d, const Options& o, u64 now) {
    if (d.line.empty())
        return;
    u32 rx_rate = receive_rate(*d.to);
    while (!d.line.empty()) {
        Chunk& c = d.line.front();
        while (c.done < c.bytes.size() && arrival_ns(c, c.done) <= now) {
            if (d.arrived.size() - d.arrived_pos >= ARRIVED_CAP) {
                d.lost++; // overrun
            } else {
                bool kept;
                u8 byte = arrive(d, o, rx_rate, c.rate, c.bytes[c.done], kept);
                if (kept)
                    d.arrived.push_back(byte);
            }
            c.done++;
            d.line_bytes--;
        }
        if (c.done < c.bytes.size())
            break;
        d.line.pop_front();
    }
}

void release(Direction& d) {
    d.released = d.arrived.size();
}

bool holds(const Direction& d) {
    return d.released < d.arrived.size();
}

void deliver(Direction& d) {
    while (d.arrived_pos < d.released) {
        ssize_t n =
            write(d.to->master, d.arrived.data() + d.arrived_pos, d.released - d.arrived_pos);
        if (n <= 0)
            break; // the receiver's input buffer is full; poll says when it has room
        d.arrived_pos += size_t(n);
    }
    if (d.arrived_pos == d.arrived.size()) {
        d.arrived.clear();
        d.arrived_pos = 0;
        d.released = 0;
    } else if (d.arrived_pos > ARRIVED_CAP) {
        d.arrived.erase(d.arrived.begin(), d.arrived.begin() + long(d.arrived_pos));
        d.released -= d.arrived_pos;
        d.arrived_pos = 0;
    }
}

void take(Direction& d, bool plugged, u64 now) {
    u8 buffer[READ_SIZE];
    ssize_t n = read(d.from->master, buffer, sizeof buffer);
    if (n <= 0)
        return;
    u32 rate = send_rate(*d.from);
    if (!plugged || rate == 0) {
        d.lost += u64(n);
        return;
    }
    Chunk c{rate, d.line_free_ns > now ? d.line_free_ns : now, std::vector<u8>(buffer, buffer + n),
            0};
    d.line_free_ns = arrival_ns(c, c.bytes.size() - 1);
    d.line_bytes += c.bytes.size();
    d.line.push_back(std::move(c));
}

void pull_plug(Direction& d) {
    d.lost += d.line_bytes;
    d.line.clear();
    d.line_bytes = 0;
    d.line_free_ns = 0;
}

void say(const char* line) {
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Digits only, no sign or space, and at most max.
bool parse_whole(const char* text, u64 max, u64& value) {
    const size_t length = std::strlen(text);
    if (length == 0 || std::strspn(text, "0123456789") != length)
        return false;
    errno = 0;
    const unsigned long long v = std::strtoull(text, nullptr, 10);
    if (errno || v > max)
        return false;
    value = v;
    return true;
}

// A decimal number from 0 to max, such as 0.5, .25 or 1e-05: no sign,
// no hexadecimal, no infinity.
bool parse_decimal(const char* text, double max, double& value) {
    const size_t length = std::strlen(text);
    if (length == 0 || !std::strchr("0123456789.", text[0]) ||
        std::strspn(text, "0123456789.eE+-") != length)
        return false;
    char* end;
    errno = 0;
    const double v = std::strtod(text, &end);
    if (errno || *end || !(v <= max))
        return false;
    value = v;
    return true;
}

enum ParseOutcome { PARSE_RUN, PARSE_HELP, PARSE_VERSION, PARSE_BAD_USAGE };

enum OptionIndex { MAX_BAUD, NOISE, EXTRA, SEED, LATENCY, TIMEOUT, HELP, VERSION };
// In the order of OptionIndex.
const OptionName option_names[] = {
    {"max-baud", 0, true}, {"noise", 0, true},   {"extra", 0, true},   {"seed", 0, true},
    {"latency", 0, true},  {"timeout", 0, true}, {"help", 'h', false}, {"version", 'V', false},
};
constexpr int OPTION_COUNT = sizeof option_names / sizeof option_names[0];

// Takes one option's value into o; false with error set when it is bad.
bool take_option(int option, const char* value, Options& o, std::string& error) {
    u64 number = 0;
    const char* wanted = nullptr;
    switch (option) {
    case MAX_BAUD:
        if (!parse_whole(value, UINT32_MAX, number))
            wanted = "a whole number of baud";
        o.max_baud = u32(number);
        break;
    case NOISE:
        if (!parse_decimal(value, 1, o.noise))
            wanted = "a probability from 0 to 1";
        break;
    case EXTRA:
        if (!parse_whole(value, MAX_EXTRA, number))
            wanted = "a whole number of ports from 0 to 8";
        o.extra = int(number);
        break;
    case SEED:
        if (!parse_whole(value, UINT64_MAX, o.seed))
            wanted = "a whole number";
        break;
    case LATENCY:
        if (!parse_whole(value, MAX_LATENCY_MS, number))
            wanted = "a whole number of milliseconds from 0 to 60000";
        o.latency_ns = number * NS_PER_MS;
        break;
    case TIMEOUT:
        if (!parse_decimal(value, MAX_TIMEOUT_S, o.timeout_s))
            wanted = "a number of seconds from 0 to 31536000";
        break;
    }
    if (wanted)
        error = std::string("--") + option_names[option].name + " takes " + wanted + ", not '" +
                value + "'";
    return !wanted;
}

ParseOutcome parse_options(int argc, char** argv, Options& o, std::string& error) {
    o = Options{nullptr, 0, 0, 0, 1, 0, 0};
    OptionReader reader;
    option_reader_start(reader, argc, argv, option_names, OPTION_COUNT);
    const char* value;
    int option;
    while ((option = option_reader_next(reader, &value, error)) != OPTION_END) {
        if (option == OPTION_BAD)
            return PARSE_BAD_USAGE;
        if (option == HELP)
            return PARSE_HELP;
        if (option == VERSION)
            return PARSE_VERSION;
        if (option == OPTION_OPERAND && o.dir) {
            error = std::string("unexpected argument '") + value + "'";
            return PARSE_BAD_USAGE;
        }
        if (option == OPTION_OPERAND)
            o.dir = value;
        else if (!take_option(option, value, o, error))
            return PARSE_BAD_USAGE;
    }
    if (!o.dir) {
        error = "no directory given for the cable's ends";
        return PARSE_BAD_USAGE;
    }
    return PARSE_RUN;
}

void print_usage() {
    std::fputs("Usage: zoltlink-cable [OPTION]... DIR\n"
               "Joins two pseudo-terminals, DIR/A and DIR/B, like a serial null-modem cable,\n"
               "each direction at the rate its sending end is set to, ten bit times a byte.\n"
               "\n"
               "Options:\n"
               "      --max-baud=N        garble one byte in 64 of what is sent faster than\n"
               "                          N baud (0, the default: the cable carries any rate)\n"
               "      --noise=P           garble each byte with the probability P, 0 to 1\n"
               "      --extra=K           add the ports DIR/X1 to DIR/XK, which lead nowhere\n"
               "                          (0 to 8)\n"
               "      --seed=S            the seed of the garbling, so that a run repeats (1)\n"
               "      --latency=MS        hand what has arrived to the receiving end only every\n"
               "                          MS milliseconds, as a USB serial adapter's latency\n"
               "                          timer does: 16 on common adapters, 1 in their\n"
               "                          low-latency mode (0 to 60000; 0, the default: at once)\n"
               "      --timeout=SECONDS   end after so many seconds, at most 31536000 (0, the\n"
               "                          default: run until a signal)\n"
               "  -h, --help              show this text and exit\n"
               "  -V, --version           show the version and exit\n"
               "\n"
               "Options may come before or after DIR; -- ends them. \"ready\" on the standard\n"
               "output once the ports exist. SIGUSR1 pulls the plug and SIGUSR2 puts it back;\n"
               "SIGTERM, SIGINT or SIGHUP ends the cable, which then prints on the standard\n"
               "error what each direction carried.\n"
               "\n"
               "Exit status: 0 ended by a signal or the timeout, 1 the ports cannot be made,\n"
               "2 bad usage.\n",
               stdout);
}

timespec to_timespec(u64 ns) {
    return timespec{time_t(ns / NS_PER_S), long(ns % NS_PER_S)};
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    std::string error;
    switch (parse_options(argc, argv, o, error)) {
    case PARSE_HELP:
        print_usage();
        return 0;
    case PARSE_VERSION:
        std::printf("zoltlink-cable (ZOLT Link) %s\n", ZL_VERSION);
        return 0;
    case PARSE_BAD_USAGE:
        std::fprintf(stderr,
                     "zoltlink-cable: %s\nTry 'zoltlink-cable --help' for more information.\n",
                     error.c_str());
        return 2;
    case PARSE_RUN:
        break;
    }
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGUSR1, SIGUSR2, SIGTERM, SIGINT, SIGHUP})
        sigaddset(&signals, s);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    int signal_fd = signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);

    std::string dir = o.dir;
    std::vector<std::string> ends = {dir + "/A", dir + "/B"};
    for (int i = 1; i <= o.extra; i++)
        ends.push_back(dir + "/X" + std::to_string(i));
    for (const std::string& end : ends) {
        if (taken_by_another(end)) {
            std::fprintf(stderr,
                         "zoltlink-cable: %s is taken by something this cable did not make; "
                         "remove it or choose another directory\n",
                         end.c_str());
            return 2;
        }
    }
    bool made_dir = mkdir(o.dir, 0755) == 0;
    if (!made_dir && errno != EEXIST) {
        std::fprintf(stderr, "zoltlink-cable: cannot create %s: %s\n", o.dir, strerror(errno));
        return 1;
    }
    End a{-1, -1, {}}, b{-1, -1, {}};
    std::vector<Extra> extras(size_t(o.extra), Extra{{-1, -1, {}}, 0});
    bool ok = signal_fd >= 0 && open_end(a, ends[0]) && open_end(b, ends[1]);
    for (size_t i = 0; ok && i < extras.size(); i++)
        ok = open_end(extras[i].end, ends[i + 2]);

    Direction directions[2] = {
        {"A->B", &a, &b, {}, 0, 0, {}, 0, 0, o.seed * 2, 0, 0, 0},
        {"B->A", &b, &a, {}, 0, 0, {}, 0, 0, o.seed * 2 + 1, 0, 0, 0},
    };
    bool plugged = true;
    bool running = ok;
    if (ok)
        say("ready");
    else
        std::fprintf(stderr, "zoltlink-cable: cannot make the ports: %s\n", strerror(errno));

    u64 deadline = o.timeout_s > 0 ? now_ns() + u64(o.timeout_s * double(NS_PER_S)) : 0;
    u64 last_batch = 0;
    // The latency timer runs on its own clock, whatever the line carries.
    u64 next_burst = o.latency_ns ? now_ns() + o.latency_ns : 0;
    std::vector<pollfd> fds;
    while (running) {
        u64 now = now_ns();
        if (o.latency_ns && now >= next_burst) {
            // Exactly what had crossed the line when the timer ran out.
            for (Direction& d : directions) {
                advance(d, o, next_burst);
                release(d);
            }
            next_burst += (now - next_burst) / o.latency_ns * o.latency_ns + o.latency_ns;
        }
        if (now >= last_batch + BATCH_NS) {
            last_batch = now;
            for (Direction& d : directions) {
                advance(d, o, now);
                if (!o.latency_ns)
                    release(d);
            }
        }
        u64 wake = deadline;
        for (Direction& d : directions) {
            deliver(d);
            u64 due = 0;
            if (o.latency_ns && (holds(d) || !d.line.empty())) {
                due = next_burst;
            } else if (!d.line.empty()) {
                const Chunk& c = d.line.front();
                due = arrival_ns(c, c.done);
                if (due < last_batch + BATCH_NS)
                    due = last_batch + BATCH_NS;
            }
            if (due && (!wake || due < wake))
                wake = due;
        }

        fds.clear();
        fds.push_back({signal_fd, POLLIN, 0});
        for (Direction& d : directions) {
            short events = d.line_bytes < LINE_CAP ? POLLIN : 0;
            fds.push_back({d.from->master, events, 0});
        }
        for (Direction& d : directions) {
            short events = d.arrived_pos < d.released ? POLLOUT : 0;
            fds.push_back({d.to->master, events, 0});
        }
        for (Extra& x : extras)
            fds.push_back({x.end.master, POLLIN, 0});

        timespec timeout;
        if (wake) {
            now = now_ns();
            timeout = to_timespec(wake > now ? wake - now : 0);
        }
        if (ppoll(fds.data(), fds.size(), wake ? &timeout : nullptr, nullptr) < 0 && errno != EINTR)
            break;
        now = now_ns();
        if (deadline && now >= deadline)
            running = false;

        // Signals first, so a plug pulled before a write also stops that write.
        signalfd_siginfo info;
        while ((fds[0].revents & POLLIN) && read(signal_fd, &info, sizeof info) == sizeof info) {
            if (info.ssi_signo == SIGUSR1) {
                plugged = false;
                for (Direction& d : directions)
                    pull_plug(d);
                say("unplugged");
            } else if (info.ssi_signo == SIGUSR2) {
                plugged = true;
                say("plugged");
            } else {
                running = false;
            }
        }
        for (size_t i = 0; i < 2; i++) {
            if (fds[1 + i].revents & POLLIN)
                take(directions[i], plugged, now);
        }
        for (size_t i = 0; i < extras.size(); i++) {
            u8 buffer[READ_SIZE];
            ssize_t n;
            if (fds[5 + i].revents & POLLIN)
                while ((n = read(extras[i].end.master, buffer, sizeof buffer)) > 0)
                    extras[i].swallowed += u64(n);
        }
    }

    for (Direction& d : directions) {
        pull_plug(d);
        std::fprintf(stderr, "%s carried %llu corrupted %llu lost %llu\n", d.name,
                     (unsigned long long)d.carried, (unsigned long long)d.corrupted,
                     (unsigned long long)d.lost);
    }
    for (size_t i = 0; i < extras.size(); i++)
        std::fprintf(stderr, "X%zu swallowed %llu\n", i + 1,
                     (unsigned long long)extras[i].swallowed);
    for (const End* end : {&a, &b})
        if (!end->link.empty())
            unlink(end->link.c_str());
    for (const Extra& x : extras)
        if (!x.end.link.empty())
            unlink(x.end.link.c_str());
    if (made_dir)
        rmdir(o.dir);
    return ok ? 0 : 1;
}
