// wire_trace: records what two programs send each other over the virtual
// cable, and lists it frame by frame, so that two builds' traffic for one
// scenario can be compared.
//
//   wire_trace tap CABLE_END_1 PORT_1 CABLE_END_2 PORT_2 LOG
//       makes PORT_1 and PORT_2 (links to new pseudo-terminals) and joins
//       each to its cable end, passing on the rate its program sets; every
//       byte a program writes goes to LOG as "<ns> <side> <hex>". "ready" on
//       stdout once the ports exist; SIGTERM or SIGINT ends it.
//   wire_trace decode [--mask] LOG
//       one line a frame, in the order the frames began:
//       "<side> <type> <seq> <length> <payload hex>". --mask blanks what
//       differs from run to run by design: the hello's id (in hellos, speed
//       proposals and the answer to one), the echo test's bytes, and every
//       DOS time and date that a file request or reply carries.
#include "link/frames.h"
#include "link/protocol.h"
#include "platform/bytes.h"
#include "platform/types.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using u64 = std::uint64_t;

struct Tap {
    int program_master; // the pseudo-terminal the program opens
    int program_slave;  // held open so the port survives its program closing it
    int cable;          // the cable's end
    std::vector<u8> to_cable, to_program;
};

u64 now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return u64(ts.tv_sec) * 1'000'000'000ull + u64(ts.tv_nsec);
}

bool make_raw(int fd) {
    termios t;
    if (tcgetattr(fd, &t) != 0) {
        return false;
    }
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

bool open_tap(Tap& tap, const char* cable_end, const char* port) {
    tap.program_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (tap.program_master < 0 || grantpt(tap.program_master) != 0 ||
        unlockpt(tap.program_master) != 0) {
        return false;
    }
    const char* device = ptsname(tap.program_master);
    if (!device) {
        return false;
    }
    tap.program_slave = open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    tap.cable = open(cable_end, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (tap.program_slave < 0 || tap.cable < 0 || !make_raw(tap.program_slave) ||
        !make_raw(tap.cable)) {
        return false;
    }
    unlink(port);
    return symlink(device, port) == 0;
}

// The cable paces and garbles by the rates at its ends: its end takes
// the rate the program has just set on its own.
void pass_rate(const Tap& tap) {
    termios program, cable;
    if (tcgetattr(tap.program_master, &program) != 0 || tcgetattr(tap.cable, &cable) != 0) {
        return;
    }
    if (cfgetospeed(&program) != cfgetospeed(&cable) ||
        cfgetispeed(&program) != cfgetispeed(&cable)) {
        cfsetospeed(&cable, cfgetospeed(&program));
        cfsetispeed(&cable, cfgetispeed(&program));
        tcsetattr(tap.cable, TCSANOW, &cable);
    }
}

void flush(int fd, std::vector<u8>& pending) {
    while (!pending.empty()) {
        ssize_t n = write(fd, pending.data(), pending.size());
        if (n <= 0) {
            return;
        }
        pending.erase(pending.begin(), pending.begin() + n);
    }
}

void log_bytes(FILE* log, int side, const u8* bytes, ssize_t count) {
    std::fprintf(log, "%llu %d ", static_cast<unsigned long long>(now_ns()), side);
    for (ssize_t i = 0; i < count; ++i) {
        std::fprintf(log, "%02x", bytes[i]);
    }
    std::fputc('\n', log);
    std::fflush(log);
}

int run_tap(char** argv) {
    Tap taps[2] = {};
    FILE* log = std::fopen(argv[4], "w");
    if (!log || !open_tap(taps[0], argv[0], argv[1]) || !open_tap(taps[1], argv[2], argv[3])) {
        std::fprintf(stderr, "wire_trace: cannot set up: %s\n", std::strerror(errno));
        return 1;
    }
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigprocmask(SIG_BLOCK, &stops, nullptr);
    int signals = signalfd(-1, &stops, SFD_CLOEXEC);
    std::puts("ready");
    std::fflush(stdout);
    for (;;) {
        pollfd fds[5];
        for (int s = 0; s < 2; ++s) {
            fds[2 * s] = {taps[s].program_master,
                          short(POLLIN | (taps[s].to_program.empty() ? 0 : POLLOUT)), 0};
            fds[2 * s + 1] = {taps[s].cable,
                              short(POLLIN | (taps[s].to_cable.empty() ? 0 : POLLOUT)), 0};
        }
        fds[4] = {signals, POLLIN, 0};
        if (poll(fds, 5, -1) < 0 && errno != EINTR) {
            return 1;
        }
        if (fds[4].revents) {
            return 0;
        }
        for (int s = 0; s < 2; ++s) {
            Tap& tap = taps[s];
            u8 buffer[4096];
            ssize_t n = read(tap.program_master, buffer, sizeof buffer);
            if (n > 0) {
                log_bytes(log, s + 1, buffer, n);
                pass_rate(tap);
                tap.to_cable.insert(tap.to_cable.end(), buffer, buffer + n);
            }
            n = read(tap.cable, buffer, sizeof buffer);
            if (n > 0) {
                tap.to_program.insert(tap.to_program.end(), buffer, buffer + n);
            }
            pass_rate(tap);
            flush(tap.cable, tap.to_cable);
            flush(tap.program_master, tap.to_program);
        }
    }
}

struct Frame {
    u64 start_ns;
    int side;
    u8 type;
    u8 seq;
    bool crc_good;
    u16 length;
    std::vector<u8> payload;
};

struct Stream {
    std::vector<u8> bytes;
    std::vector<u64> byte_ns; // when each byte was written
};

std::vector<Frame> frames_of(const Stream& stream, int side) {
    std::vector<Frame> frames;
    const std::vector<u8>& b = stream.bytes;
    for (size_t i = 1; i + 4 < b.size(); ++i) {
        if (b[i - 1] != SYNC_FIRST || b[i] != SYNC_SECOND) {
            continue;
        }
        const u8* header = b.data() + i + 1;
        u16 length = get_u16(header + 2);
        if (length > MAX_PAYLOAD || i + 1 + 4 + length + 4 > b.size()) {
            continue;
        }
        Frame f{stream.byte_ns[i],
                side,
                header[0],
                header[1],
                false,
                length,
                std::vector<u8>(header + 4, header + 4 + length)};
        f.crc_good = crc32_update(0, header, u32(4 + length)) == get_u32(header + 4 + length);
        frames.push_back(std::move(f));
        i += 4 + length + 4;
    }
    return frames;
}

void blank(std::vector<u8>& payload, size_t from, size_t count) {
    for (size_t i = from; i < from + count && i < payload.size(); ++i) {
        payload[i] = 0;
    }
}

// Where a file request or its reply carries a DOS time and date.
void mask_file_times(Frame& f, u8 request_type) {
    if (f.type & FRAME_COMPRESSED) {
        return; // a compressed payload is compared as it stands
    }
    if (f.type == REQ_CREATE) {
        blank(f.payload, 8, 4); // position, size, then time and date
    } else if (f.type == MSG_REPLY && request_type == REQ_OPEN) {
        blank(f.payload, 1, 4); // attributes, then time and date
    } else if (f.type == MSG_REPLY && request_type == REQ_LIST) {
        // After a count, records of attributes, time, date, size and name.
        for (size_t at = 2; at + 10 <= f.payload.size();) {
            blank(f.payload, at + 1, 4);
            at += 9;
            while (at < f.payload.size() && f.payload[at] != 0) {
                ++at;
            }
            ++at;
        }
    }
}

int run_decode(int argc, char** argv) {
    bool mask = argc == 2 && std::strcmp(argv[0], "--mask") == 0;
    FILE* log = std::fopen(argv[argc - 1], "r");
    if (!log) {
        std::fprintf(stderr, "wire_trace: cannot read %s\n", argv[argc - 1]);
        return 1;
    }
    Stream streams[2];
    unsigned long long ns;
    int side;
    char hex[2 * 4096 + 2];
    while (std::fscanf(log, "%llu %d %8193s", &ns, &side, hex) == 3) {
        if (side < 1 || side > 2) {
            return 1;
        }
        for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) {
            char pair[3] = {hex[i], hex[i + 1], 0};
            streams[side - 1].bytes.push_back(u8(std::strtoul(pair, nullptr, 16)));
            streams[side - 1].byte_ns.push_back(ns);
        }
    }
    std::vector<Frame> frames = frames_of(streams[0], 1);
    std::vector<Frame> second = frames_of(streams[1], 2);
    frames.insert(frames.end(), second.begin(), second.end());
    std::stable_sort(frames.begin(), frames.end(),
                     [](const Frame& a, const Frame& b) { return a.start_ns < b.start_ns; });
    u8 last_request[3] = {};
    for (Frame& f : frames) {
        u8 plain = u8(f.type & ~FRAME_COMPRESSED);
        if (plain != MSG_REPLY && plain != MSG_ERROR) {
            last_request[f.side] = plain;
        }
        u8 answered = last_request[3 - f.side];
        if (mask) {
            if (plain == MSG_HELLO || plain == MSG_SPEED ||
                (plain == MSG_REPLY && answered == MSG_SPEED)) {
                blank(f.payload, 6, 2);
            } else if (plain == MSG_ECHO || (plain == MSG_REPLY && answered == MSG_ECHO)) {
                f.payload.clear(); // random bytes: only their count is compared
            } else {
                mask_file_times(f, answered);
            }
        }
        std::printf("%d %02x %02x %u%s ", f.side, f.type, f.seq, unsigned(f.length),
                    f.crc_good ? "" : " BAD-CRC");
        for (u8 b : f.payload) {
            std::printf("%02x", b);
        }
        std::putchar('\n');
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 7 && std::strcmp(argv[1], "tap") == 0) {
        return run_tap(argv + 2);
    }
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "decode") == 0) {
        return run_decode(argc - 2, argv + 2);
    }
    std::fprintf(stderr, "usage: wire_trace tap CABLE_END_1 PORT_1 CABLE_END_2 PORT_2 LOG\n"
                         "       wire_trace decode [--mask] LOG\n");
    return 2;
}
