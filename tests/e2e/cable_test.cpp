// The virtual null-modem cable, driven through raw terminal settings on
// its two ends.
#include "support/cable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<u8>;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool set_speed(int fd, speed_t speed) {
    termios t;
    if (tcgetattr(fd, &t) != 0)
        return false;
    cfsetspeed(&t, speed);
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

// Opens one end as a serial port is opened: raw, 8N1, non-blocking.
int open_end(const std::string& path, speed_t speed) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios t;
    if (fd < 0 || tcgetattr(fd, &t) != 0)
        return -1;
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    cfsetspeed(&t, speed);
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

Bytes random_bytes(size_t count, u32 seed) {
    std::mt19937 generator(seed);
    Bytes bytes(count);
    for (u8& b : bytes)
        b = u8(generator());
    return bytes;
}

// Writes everything, sleeping in poll while the port takes no more.
bool write_all(int fd, const Bytes& bytes) {
    size_t done = 0;
    auto start = Clock::now();
    while (done < bytes.size() && seconds_since(start) < 10) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, 100);
    }
    return done == bytes.size();
}

struct Received {
    Bytes bytes;
    double half_s = -1; // when the middle byte of what was wanted had come
    double last_s = -1; // when the last byte came
    std::vector<std::pair<size_t, double>> reads; // bytes so far, when
};

// Reads until want bytes have come or seconds have passed, noting arrival
// times from start.
Received receive(int fd, size_t want, double seconds, Clock::time_point start) {
    Received r;
    u8 buffer[65536]; // all there is, so each read shows how far the line is
    while (r.bytes.size() < want) {
        double left = seconds - seconds_since(start);
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, int(left * 1000) + 1) <= 0)
            continue;
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        r.bytes.insert(r.bytes.end(), buffer, buffer + n);
        r.last_s = seconds_since(start);
        r.reads.emplace_back(r.bytes.size(), r.last_s);
        if (r.half_s < 0 && r.bytes.size() >= want / 2)
            r.half_s = r.last_s;
    }
    return r;
}

// Reads until nothing has come for quiet seconds.
Bytes receive_until_quiet(int fd, double quiet) {
    Bytes bytes;
    u8 buffer[65536];
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, int(quiet * 1000)) > 0) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

double line_seconds(size_t bytes, u32 baud) {
    return double(bytes) * 10 / baud;
}

// Time taken over the time the line needs, for the reads of the second half
// of a transfer, taking the least. A loaded machine only ever makes a read
// late, so the least shows the cable's own pace: 1 is exact, 1.03 3 % slow.
double pace(const Received& r, u32 baud) {
    double least = 1e9;
    for (const auto& [count, at] : r.reads) {
        if (count * 2 >= r.bytes.size())
            least = std::min(least, at / line_seconds(count, baud));
    }
    return least;
}

struct Ends {
    int a = -1;
    int b = -1;
};

Ends open_ends(const Cable& c, speed_t a_speed, speed_t b_speed) {
    return Ends{open_end(c.a, a_speed), open_end(c.b, b_speed)};
}

void close_ends(Ends& e) {
    close(e.a);
    close(e.b);
}

// Each direction carried exactly so many bytes, none garbled or lost.
void expect_carried_clean(const Cable& c, size_t a_to_b, size_t b_to_a) {
    EXPECT_EQ(c.a_to_b.carried, a_to_b);
    EXPECT_EQ(c.b_to_a.carried, b_to_a);
    EXPECT_EQ(c.a_to_b.corrupted + c.a_to_b.lost, 0u);
    EXPECT_EQ(c.b_to_a.corrupted + c.b_to_a.lost, 0u);
}

TEST(CablePacing, BytesArriveAtTheSendersRate) {
    const struct {
        speed_t speed;
        u32 baud;
        size_t bytes;
        bool a_to_b;
        double tolerance;
    } cases[] = {
        {B9600, 9600, 1024, true, 0.03},
        {B57600, 57600, 8192, false, 0.03},
        // Under load every wake-up of the cable comes late by some
        // milliseconds, at this rate a larger share of the transfer.
        {B921600, 921600, 100 * 1024, true, 0.05},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.baud << " baud, " << c.bytes << " bytes");
        Cable cable;
        ASSERT_TRUE(cable_start(cable));
        Ends e = open_ends(cable, c.speed, c.speed);
        ASSERT_GE(e.a, 0);
        ASSERT_GE(e.b, 0);
        int from = c.a_to_b ? e.a : e.b, to = c.a_to_b ? e.b : e.a;
        Bytes sent = random_bytes(c.bytes, c.baud);
        double expected = line_seconds(c.bytes, c.baud);
        auto start = Clock::now();
        ASSERT_TRUE(write_all(from, sent));
        Received got = receive(to, sent.size(), expected * 1.5 + 1, start);
        EXPECT_EQ(got.bytes, sent);
        EXPECT_NEAR(pace(got, c.baud), 1, c.tolerance);
        // Never early; and arriving all along, not at once (late only by
        // what load can explain).
        EXPECT_GE(got.half_s, expected / 2 * (1 - c.tolerance));
        EXPECT_LT(got.half_s, expected * 0.75);
        EXPECT_GE(got.last_s, expected * (1 - c.tolerance));
        EXPECT_LT(got.last_s, expected * 1.25);
        close_ends(e);
        EXPECT_TRUE(cable_stop(cable));
    }
}

TEST(CablePacing, EachByteKeepsTheRateItWasWrittenAt) {
    // 480 bytes at 9,600 baud, then 2,880 at 57,600 behind them: half a
    // second each. The receiver stays at 9,600, so only the first part
    // arrives readable.
    Cable cable;
    ASSERT_TRUE(cable_start(cable));
    Ends e = open_ends(cable, B9600, B9600);
    Bytes slow = random_bytes(480, 1), fast = random_bytes(2880, 2);
    auto start = Clock::now();
    ASSERT_TRUE(write_all(e.a, slow));
    usleep(50000);
    ASSERT_TRUE(set_speed(e.a, B57600));
    ASSERT_TRUE(write_all(e.a, fast));
    Received got = receive(e.b, slow.size() + fast.size(), 1.6, start);
    ASSERT_GE(got.bytes.size(), slow.size());
    EXPECT_TRUE(std::equal(slow.begin(), slow.end(), got.bytes.begin()));
    // Behind the slow part, at the fast rate: not 0.55 s, nor 3.5 s.
    EXPECT_GE(got.last_s, 0.97);
    EXPECT_LT(got.last_s, 1.25);
    close_ends(e);
    ASSERT_TRUE(cable_stop(cable));
    EXPECT_EQ(cable.a_to_b.carried, slow.size() + fast.size());
    EXPECT_EQ(cable.a_to_b.corrupted, fast.size());
}

TEST(CablePacing, ASlowReaderGetsWhatTheQueuesHoldAndOverrunsAreCounted) {
    // 128 KiB arrive within 1.5 s while nobody reads: the terminal's input
    // buffer and the receive queue behind it keep the first 64 KiB at least,
    // in order; what does not fit is lost as in a UART overrun, and counted.
    Cable cable;
    ASSERT_TRUE(cable_start(cable));
    Ends e = open_ends(cable, B921600, B921600);
    Bytes sent = random_bytes(128 * 1024, 3);
    ASSERT_TRUE(write_all(e.a, sent));
    usleep(2000000);
    Bytes got = receive_until_quiet(e.b, 0.3);
    EXPECT_GE(got.size(), 64u * 1024);
    EXPECT_LT(got.size(), sent.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), sent.begin()));
    close_ends(e);
    ASSERT_TRUE(cable_stop(cable));
    EXPECT_EQ(cable.a_to_b.carried, got.size());
    EXPECT_EQ(cable.a_to_b.lost, sent.size() - got.size());
}

TEST(CableLatency, InputWaitsForTheTimerAndComesTogether) {
    // Ten pieces written 20 ms apart cross the line at once at this rate;
    // held for a 500 ms timer they come out in one burst, or two when the
    // timer ran out between them, however late the reader is.
    constexpr u32 LATENCY_MS = 500;
    Cable cable;
    ASSERT_TRUE(cable_start(cable, {.latency_ms = LATENCY_MS}));
    Ends e = open_ends(cable, B921600, B921600);
    Bytes sent;
    for (u32 piece = 0; piece < 10; piece++) {
        Bytes more = random_bytes(32, piece);
        sent.insert(sent.end(), more.begin(), more.end());
    }
    auto start = Clock::now();
    double span_s = 0;
    bool written = true;
    // Written while the other end reads, so that each piece could come out
    // on its own.
    std::thread writer([&] {
        for (size_t at = 0; at < sent.size(); at += 32) {
            if (at)
                usleep(20000);
            written =
                write_all(e.a, Bytes(sent.begin() + long(at), sent.begin() + long(at) + 32)) &&
                written;
        }
        span_s = seconds_since(start);
    });
    Received got = receive(e.b, sent.size(), 10, start);
    writer.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(got.bytes, sent);
    size_t bursts = 2 + size_t(span_s * 1000 / LATENCY_MS);
    EXPECT_LE(got.reads.size(), bursts) << "written over " << span_s << " s";
    close_ends(e);
    ASSERT_TRUE(cable_stop(cable));
    EXPECT_EQ(cable.a_to_b.carried, sent.size());
    EXPECT_EQ(cable.a_to_b.lost, 0u);
}

TEST(CableLatency, EverythingArrivesInOrderBothWays) {
    // A stream larger than any buffer on the way, both ways at once, through
    // a 16 ms timer: nothing is lost or reordered, and the line's pace stays
    // the bound (never earlier than the line allows).
    Cable cable;
    ASSERT_TRUE(cable_start(cable, {.latency_ms = 16}));
    Ends e = open_ends(cable, B921600, B921600);
    Bytes there = random_bytes(256 * 1024, 14), back = random_bytes(32 * 1024, 15);
    auto start = Clock::now();
    ASSERT_TRUE(write_all(e.b, back));
    ASSERT_TRUE(write_all(e.a, there));
    Received got = receive(e.b, there.size(), 30, start);
    EXPECT_EQ(got.bytes, there);
    EXPECT_GE(got.last_s, line_seconds(there.size(), 921600) * 0.97);
    EXPECT_EQ(receive(e.a, back.size(), 5, start).bytes, back);
    close_ends(e);
    ASSERT_TRUE(cable_stop(cable));
    expect_carried_clean(cable, there.size(), back.size());
}

TEST(CableFaults, GarbledWhereARealLineWouldBe) {
    const struct {
        const char* what;
        speed_t send, receive;
        u32 baud;
        CableOptions options;
        size_t bytes;
        double least, most; // share of the bytes corrupted
    } cases[] = {
        {"rates differ", B9600, B19200, 9600, {}, 256, 1.0, 1.0},
        {"rates match", B19200, B19200, 19200, {}, 256, 0, 0},
        {"above the cable's limit", B57600, B57600, 57600, {.max_baud = 38400}, 4096, 0.005, 0.04},
        {"at the cable's limit", B38400, B38400, 38400, {.max_baud = 38400}, 1024, 0, 0},
        {"noise", B57600, B57600, 57600, {.noise = 0.01}, 4096, 0.004, 0.02},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Cable cable;
        ASSERT_TRUE(cable_start(cable, c.options));
        Ends e = open_ends(cable, c.send, c.receive);
        Bytes sent = random_bytes(c.bytes, 4);
        auto start = Clock::now();
        ASSERT_TRUE(write_all(e.a, sent));
        Received got = receive(e.b, sent.size(), line_seconds(c.bytes, c.baud) * 1.5 + 0.3, start);
        close_ends(e);
        ASSERT_TRUE(cable_stop(cable));
        EXPECT_EQ(cable.a_to_b.carried, sent.size());
        double share = double(cable.a_to_b.corrupted) / double(sent.size());
        EXPECT_GE(share, c.least);
        EXPECT_LE(share, c.most);
        // Garbled bytes come out changed or not at all.
        EXPECT_LE(got.bytes.size(), sent.size());
        EXPECT_GE(got.bytes.size(), sent.size() - cable.a_to_b.corrupted);
        if (c.most == 0)
            EXPECT_EQ(got.bytes, sent);
        else
            EXPECT_NE(got.bytes, sent);
    }
}

TEST(CableFaults, TheSeedRepeatsTheFaults) {
    Bytes sent = random_bytes(1024, 5);
    auto run = [&](u32 seed) {
        Cable cable;
        Received got;
        if (!cable_start(cable, {.noise = 0.05, .seed = seed}))
            return got;
        Ends e = open_ends(cable, B115200, B115200);
        if (write_all(e.a, sent))
            got = receive(e.b, sent.size(), 0.5, Clock::now());
        close_ends(e);
        cable_stop(cable);
        return got;
    };
    Bytes first = run(7).bytes;
    EXPECT_NE(first, sent);
    EXPECT_EQ(run(7).bytes, first);
    EXPECT_NE(run(8).bytes, first);
}

TEST(CablePlug, NothingPassesWhileUnplugged) {
    Cable cable;
    ASSERT_TRUE(cable_start(cable));
    Ends e = open_ends(cable, B9600, B9600);
    // A second's worth of bytes, cut off after 0.3 s: what is on the line
    // then never arrives.
    Bytes cut = random_bytes(960, 6);
    auto start = Clock::now();
    ASSERT_TRUE(write_all(e.a, cut));
    Received before = receive(e.b, cut.size(), 0.3, start);
    ASSERT_TRUE(cable_unplug(cable));
    Bytes rest = receive_until_quiet(e.b, 0.2);
    before.bytes.insert(before.bytes.end(), rest.begin(), rest.end());
    EXPECT_GT(before.bytes.size(), 200u);
    EXPECT_LT(before.bytes.size(), 400u);
    EXPECT_TRUE(std::equal(before.bytes.begin(), before.bytes.end(), cut.begin()));

    Bytes lost = random_bytes(100, 7);
    ASSERT_TRUE(write_all(e.a, lost));
    ASSERT_TRUE(write_all(e.b, lost));
    EXPECT_TRUE(receive_until_quiet(e.b, 0.2).empty());
    EXPECT_TRUE(receive_until_quiet(e.a, 0.01).empty());

    ASSERT_TRUE(cable_plug(cable));
    Bytes after = random_bytes(100, 8);
    start = Clock::now();
    ASSERT_TRUE(write_all(e.a, after));
    EXPECT_EQ(receive(e.b, after.size(), 0.5, start).bytes, after);
    close_ends(e);

    ASSERT_TRUE(cable_stop(cable));
    EXPECT_EQ(cable.a_to_b.carried, before.bytes.size() + after.size());
    EXPECT_EQ(cable.a_to_b.lost, cut.size() - before.bytes.size() + lost.size());
    EXPECT_EQ(cable.b_to_a.carried, 0u);
    EXPECT_EQ(cable.b_to_a.lost, lost.size());
}

TEST(CableCounters, OneLinePerDirection) {
    Cable cable;
    ASSERT_TRUE(cable_start(cable));
    Ends e = open_ends(cable, B115200, B115200);
    Bytes there = random_bytes(300, 9), back = random_bytes(700, 10);
    ASSERT_TRUE(write_all(e.a, there));
    ASSERT_TRUE(write_all(e.b, back));
    auto start = Clock::now();
    EXPECT_EQ(receive(e.b, there.size(), 1, start).bytes, there);
    EXPECT_EQ(receive(e.a, back.size(), 1, start).bytes, back);
    close_ends(e);
    ASSERT_TRUE(cable_stop(cable));
    expect_carried_clean(cable, there.size(), back.size());
}

TEST(CableExtra, PortsToNowhereSwallowWrites) {
    Cable cable;
    ASSERT_TRUE(cable_start(cable, {.extra = 2}));
    ASSERT_EQ(cable.extra.size(), 2u);
    Ends e = open_ends(cable, B57600, B57600);
    int x1 = open_end(cable.extra[0], B57600), x2 = open_end(cable.extra[1], B57600);
    ASSERT_GE(x1, 0);
    ASSERT_GE(x2, 0);
    EXPECT_TRUE(isatty(x2));
    // Far more than the terminal buffers: written at once only if taken.
    EXPECT_TRUE(write_all(x1, random_bytes(64 * 1024, 11)));
    EXPECT_TRUE(receive_until_quiet(e.a, 0.1).empty());
    EXPECT_TRUE(receive_until_quiet(e.b, 0.1).empty());
    EXPECT_TRUE(receive_until_quiet(x2, 0.1).empty());
    close(x1);
    close(x2);
    close_ends(e);
    ASSERT_TRUE(cable_stop(cable));
    EXPECT_EQ(cable.swallowed, (std::vector<std::uint64_t>{64 * 1024, 0}));
    EXPECT_EQ(cable.a_to_b.carried + cable.b_to_a.carried, 0u);
}

TEST(CableLifetime, AnEndSurvivesBeingClosedAndReopened) {
    // A speed change closes the port and opens it again; neither the
    // settings nor the bytes already written may be lost.
    Cable cable;
    ASSERT_TRUE(cable_start(cable));
    Ends e = open_ends(cable, B57600, B57600);
    Bytes first = random_bytes(576, 12), second = random_bytes(576, 13);
    auto start = Clock::now();
    ASSERT_TRUE(write_all(e.a, first));
    close(e.a);
    e.a = open(cable.a.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(e.a, 0);
    termios t;
    ASSERT_EQ(tcgetattr(e.a, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B57600));
    ASSERT_TRUE(write_all(e.a, second));
    Bytes both = first;
    both.insert(both.end(), second.begin(), second.end());
    Received got = receive(e.b, both.size(), 1, start);
    EXPECT_EQ(got.bytes, both);
    EXPECT_GE(got.last_s, line_seconds(both.size(), 57600) * 0.97);
    EXPECT_LT(got.last_s, line_seconds(both.size(), 57600) + 0.2);
    close_ends(e);
    EXPECT_TRUE(cable_stop(cable));
}

TEST(CableLifetime, EndsCleanlyAndRemovesItsPorts) {
    const struct {
        const char* what;
        int signal; // 0: wait for the timeout
        int timeout_s;
    } cases[] = {{"SIGTERM", SIGTERM, 60}, {"SIGINT", SIGINT, 60}, {"timeout", 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Cable cable;
        ASSERT_TRUE(cable_start(cable, {.extra = 1, .timeout_s = c.timeout_s}));
        char target[64] = {};
        ASSERT_GT(readlink(cable.a.c_str(), target, sizeof target - 1), 0);
        EXPECT_EQ(std::string(target).rfind("/dev/pts/", 0), 0u) << target;
        if (c.signal)
            process_signal(cable.process, c.signal);
        EXPECT_EQ(process_wait(cable.process, 5000), 0);
        struct stat st;
        for (const std::string& port : {cable.a, cable.b, cable.extra[0]})
            EXPECT_NE(lstat(port.c_str(), &st), 0) << port;
        EXPECT_TRUE(cable_stop(cable)) << cable.process.err_text;
    }
}

} // namespace
