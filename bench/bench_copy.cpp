// Copies over the paced virtual cable, zoltlink-cli send against ZMODEM
// (lrzsz's sz and rz) on the same cable at the same rate: random and text
// data, many small files, a copy onto an identical file, the CPU both ends
// of a copy take, and a cable whose receiving ends hold their input for a
// USB adapter's latency timer. Beside the large files runs a stop-and-wait
// echo that does no work at all: one 4,119-byte frame out, a 19-byte reply
// back, the best any protocol that waits for each reply can do on that
// cable.
//
//   bench_copy [--quick]   --quick: one case of each kind, a few minutes
#include "platform/platform_state.h"
#include "platform/serial.h"
#include "support/cable.h"
#include "support/copy_rig.h"
#include "support/process.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int RUN_MS = 30 * 60 * 1000;
constexpr int CONNECT_MS = 120000;
constexpr u32 KIB = 1 << 10;
constexpr u32 MIB = 1 << 20;

// The largest request frame (4,096 file bytes behind a 4-byte offset, in
// the 19 bytes of frame around a payload) and an empty reply frame.
constexpr u32 BLOCK_BYTES = 4096;
constexpr size_t ECHO_FRAME_BYTES = 4119;
constexpr size_t ECHO_REPLY_BYTES = 19;
constexpr int ECHO_WAIT_MS = 30000;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU seconds a process has used so far.
double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    // Fields after the command: state is 3rd, utime 14th, stime 15th.
    std::vector<std::string> fields;
    size_t at = close + 2;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        fields.push_back(text.substr(at, end == std::string::npos ? end : end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    if (fields.size() < 13) {
        return 0;
    }
    return double(std::stoull(fields[11]) + std::stoull(fields[12])) / double(sysconf(_SC_CLK_TCK));
}

// Bytes of all regular files under a directory.
std::uint64_t bytes_under(const std::string& dir) {
    std::uint64_t total = 0;
    std::error_code error;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir, error)) {
        if (e.is_regular_file()) {
            total += e.file_size();
        }
    }
    return total;
}

// The cable a case runs on: its rate, and the adapters' latency timer.
struct Line {
    u32 baud;
    u32 latency_ms = 0;
};

std::string describe(const Line& line) {
    std::string text = "at " + std::to_string(line.baud) + " baud";
    if (line.latency_ms) {
        text += " through a " + std::to_string(line.latency_ms) + " ms latency timer";
    }
    return text;
}

CableOptions cable_options(const Line& line) {
    CableOptions options;
    options.max_baud = line.baud;
    options.latency_ms = line.latency_ms;
    options.timeout_s = RUN_MS / 1000;
    return options;
}

// What one copy moves, made in the sending directory by make_load: one file
// of random bytes or of text, or files of 1 KiB in the directory MANY.
enum class Kind { RANDOM, TEXT, MANY };

struct Load {
    Kind kind;
    u32 bytes; // of the file, or of every file of MANY
    u32 files;
    u32 total() const { return bytes * files; }
};

Load one_file(Kind kind, u32 bytes) {
    return Load{kind, bytes, 1};
}

Load small_files(u32 files) {
    return Load{Kind::MANY, KIB, files};
}

std::string describe(const Load& load) {
    if (load.kind == Kind::MANY) {
        return std::to_string(load.files) + " files of 1 KiB";
    }
    std::string size = load.bytes >= MIB ? std::to_string(load.bytes / MIB) + " MiB"
                                         : std::to_string(load.bytes / KIB) + " KiB";
    return size + (load.kind == Kind::TEXT ? " text (C headers)" : " random");
}

// What is named on the command line: the file, or the directory MANY.
std::string load_path(const Load& load) {
    switch (load.kind) {
    case Kind::RANDOM:
        return "RANDOM.BIN";
    case Kind::TEXT:
        return "TEXT.TXT";
    default:
        return "MANY";
    }
}

void make_load(const std::string& drive, const Load& load) {
    if (load.kind == Kind::RANDOM) {
        write_file(drive + "/" + load_path(load), random_bytes(load.bytes, 7));
    } else if (load.kind == Kind::TEXT) {
        // C headers of this system: real source text.
        std::vector<std::string> headers;
        for (const auto& e : std::filesystem::recursive_directory_iterator("/usr/include")) {
            if (e.is_regular_file() && e.path().extension() == ".h") {
                headers.push_back(e.path());
            }
        }
        std::sort(headers.begin(), headers.end());
        std::vector<u8> text;
        for (const std::string& h : headers) {
            std::vector<u8> more = read_file(h);
            text.insert(text.end(), more.begin(), more.end());
            if (text.size() >= load.bytes) {
                break;
            }
        }
        text.resize(load.bytes);
        write_file(drive + "/" + load_path(load), text);
    } else {
        make_directory(drive + "/MANY");
        for (u32 i = 0; i < load.files; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/MANY/F%04u.DAT", i);
            write_file(drive + name, random_bytes(load.bytes, i));
        }
    }
}

struct Result {
    double seconds = -1; // -1: the run failed
    double sender_cpu = 0;
    double server_cpu = 0;
    bool complete = false; // every byte of the load arrived
    std::string report;
};

// zoltlink-cli send from the left computer into C:\IN of the right one,
// timed from the connection to the end; again copies onto what the first
// copy left, which first then holds.
Result ours(const Line& line, const Load& load, bool again = false, Result* first = nullptr) {
    RigOptions options;
    options.max_baud = line.baud > 57600 ? line.baud : 0;
    options.cable = cable_options(line);
    CopyRig rig;
    Result r;
    if (!rig_start(rig, options)) {
        std::fprintf(stderr, "the rig does not start\n");
        rig_stop(rig);
        return r;
    }
    make_load(rig.left.drive, load);
    make_directory(rig.right.drive + "/IN");
    for (int run = 0; run < (again ? 2 : 1); ++run) {
        r = Result{};
        Process send;
        if (!process_start(
                send, cli_command(rig.left, {"send", "--replace=no",
                                             rig.left.drive + "/" + load_path(load), "C:\\IN"})) ||
            !process_wait_line(send, "Connected", CONNECT_MS, nullptr, Stream::err)) {
            std::fprintf(stderr, "no connection\n");
            process_stop(send, 5000);
            break;
        }
        double sender_before = cpu_seconds(send.pid);
        double server_before = cpu_seconds(rig.server.pid);
        Clock::time_point start = Clock::now();
        double sender_cpu = sender_before;
        while (process_wait(send, 200) < 0) {
            sender_cpu = std::max(sender_cpu, cpu_seconds(send.pid));
        }
        r.seconds = seconds_since(start);
        r.sender_cpu = sender_cpu - sender_before;
        r.server_cpu = cpu_seconds(rig.server.pid) - server_before;
        r.report = last_line(send);
        r.complete = bytes_under(rig.right.drive + "/IN") == load.total();
        if (again && run == 0 && first) {
            *first = r;
        }
    }
    rig_stop(rig);
    return r;
}

// The same load with sz on the left end and rz on the right, both set raw
// at the rate.
Result zmodem(const Line& line, const Load& load) {
    Result r;
    char dir[] = "/tmp/zl-bench-zmodem.XXXXXX";
    if (!mkdtemp(dir)) {
        return r;
    }
    std::string base = dir;
    make_directory(base + "/send");
    make_directory(base + "/receive");
    make_load(base + "/send", load);
    Cable cable;
    if (!cable_start(cable, cable_options(line))) {
        std::filesystem::remove_all(base);
        return r;
    }
    std::string stty = "stty raw -echo -ixon -ixoff " + std::to_string(line.baud);
    Process rz, sz;
    process_start(rz, {"/bin/sh", "-c",
                       "cd " + base + "/receive && " + stty + " < " + cable.b +
                           " && exec rz -q -b -y < " + cable.b + " > " + cable.b});
    // The small files go from inside their directory, as names alone.
    std::string from = base + "/send";
    std::string files = " " + load_path(load);
    if (load.kind == Kind::MANY) {
        from += "/MANY";
        files = " *";
    }
    Clock::time_point start = Clock::now();
    process_start(sz, {"/bin/sh", "-c",
                       "cd " + from + " && " + stty + " < " + cable.a +
                           " && exec sz -q -b -w 16384 -t 600" + files + " < " + cable.a + " > " +
                           cable.a});
    // Done when the sender is, as for zoltlink-cli send; rz may take a
    // while longer over its closing handshake.
    int sz_code = process_wait(sz, RUN_MS);
    r.seconds = seconds_since(start);
    int rz_code = process_wait(rz, 60000);
    if (sz_code != 0 || rz_code != 0) {
        std::fprintf(stderr, "ZMODEM ended with sz %d, rz %d\n%s%s", sz_code, rz_code,
                     sz.err_text.c_str(), rz.err_text.c_str());
        r.seconds = -1;
    }
    process_stop(sz, 5000);
    process_stop(rz, 5000);
    r.complete = bytes_under(base + "/receive") == load.total();
    cable_stop(cable);
    std::filesystem::remove_all(base);
    return r;
}

bool write_all(int fd, const std::vector<u8>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        int n =
            platform_state().serial_ops.write(fd, bytes.data() + done, int(bytes.size() - done));
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, ECHO_WAIT_MS) <= 0) {
            return false;
        }
    }
    return true;
}

bool read_count(int fd, size_t count, std::vector<u8>& buffer) {
    size_t done = 0;
    while (done < count) {
        int n = serial_read(fd, buffer.data(), int(buffer.size()));
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ECHO_WAIT_MS) <= 0) {
            return false;
        }
    }
    return done == count;
}

// Seconds the zero-work stop-and-wait echo takes to carry bytes in blocks
// of 4,096 on a fresh cable; -1 if it fails.
double stop_and_wait_seconds(const Line& line, u32 bytes) {
    Cable cable;
    if (!cable_start(cable, cable_options(line))) {
        return -1;
    }
    int a = serial_open(cable.a.c_str());
    int b = serial_open(cable.b.c_str());
    double seconds = -1;
    if (a >= 0 && b >= 0 && serial_set_speed(a, line.baud) == 0 &&
        serial_set_speed(b, line.baud) == 0) {
        const std::vector<u8> frame = random_bytes(ECHO_FRAME_BYTES, 1);
        const std::vector<u8> reply = random_bytes(ECHO_REPLY_BYTES, 2);
        std::vector<u8> buffer(ECHO_FRAME_BYTES);
        Clock::time_point start = Clock::now();
        bool ok = true;
        for (u32 sent = 0; ok && sent < bytes; sent += BLOCK_BYTES) {
            ok = write_all(a, frame) && read_count(b, frame.size(), buffer) &&
                 write_all(b, reply) && read_count(a, reply.size(), buffer);
        }
        if (ok) {
            seconds = seconds_since(start);
        }
    }
    if (a >= 0) {
        serial_close(a);
    }
    if (b >= 0) {
        serial_close(b);
    }
    cable_stop(cable);
    return seconds;
}

// Bytes per second over the line's bytes per second.
double efficiency(u32 bytes, double seconds, u32 baud) {
    return double(bytes) / (seconds * baud / 10);
}

// One line of the closing table.
struct Row {
    std::string name;
    double ours = -1;
    double zmodem = -1;
    double ceiling = -1; // the stop-and-wait echo, where it ran
};

std::vector<Row> rows;

void print_ours(const Result& o, u32 bytes, u32 baud) {
    if (o.seconds < 0) {
        std::printf("  ZOLT Link failed   (%s)\n", o.report.c_str());
        return;
    }
    std::printf("  ZOLT Link %7.2f s  efficiency %.3f  CPU sender %.2f %%, server %.2f %% of a core"
                "%s\n    (%s)\n",
                o.seconds, efficiency(bytes, o.seconds, baud), 100 * o.sender_cpu / o.seconds,
                100 * o.server_cpu / o.seconds, o.complete ? "" : "  INCOMPLETE", o.report.c_str());
}

void print_zmodem(const Result& z, u32 bytes, u32 baud) {
    if (z.seconds < 0) {
        std::printf("  ZMODEM    failed\n");
        return;
    }
    std::printf("  ZMODEM    %7.2f s  efficiency %.3f%s\n", z.seconds,
                efficiency(bytes, z.seconds, baud), z.complete ? "" : "  INCOMPLETE");
}

// One file beside ZMODEM and, for random data, beside the stop-and-wait
// echo on the same cable.
void one_file_case(const Line& line, const Load& load, const char* goal) {
    Result z = zmodem(line, load);
    Result o = ours(line, load);
    double echo = load.kind == Kind::RANDOM ? stop_and_wait_seconds(line, load.bytes) : -1;
    std::printf("%s %s:\n", describe(load).c_str(), describe(line).c_str());
    print_ours(o, load.bytes, line.baud);
    print_zmodem(z, load.bytes, line.baud);
    if (echo > 0) {
        std::printf("  stop-and-wait echo %7.2f s  efficiency %.3f\n", echo,
                    efficiency(load.bytes, echo, line.baud));
    }
    std::printf("  ours / ZMODEM time %.3f", o.seconds / z.seconds);
    if (echo > 0) {
        std::printf("   ours / stop-and-wait ceiling %.3f", echo / o.seconds);
    }
    std::printf("   (goal: %s)\n\n", goal);
    std::fflush(stdout);
    rows.push_back(Row{describe(load) + " " + describe(line), o.seconds, z.seconds, echo});
}

struct ManyFigures {
    double seconds_per_file = -1;
    double server_cpu_per_file = -1;
};

ManyFigures many_files_case(const Line& line, u32 files) {
    const Load load = small_files(files);
    Result z = zmodem(line, load);
    Result o = ours(line, load);
    std::printf("%s in one directory %s:\n", describe(load).c_str(), describe(line).c_str());
    print_ours(o, load.total(), line.baud);
    print_zmodem(z, load.total(), line.baud);
    ManyFigures figures;
    if (o.seconds > 0) {
        figures = ManyFigures{o.seconds / files, o.server_cpu / files};
        std::printf("  ZOLT Link %7.1f files/s, %.2f ms a file, server CPU %.3f ms a file\n",
                    files / o.seconds, 1000 * figures.seconds_per_file,
                    1000 * figures.server_cpu_per_file);
    }
    if (z.seconds > 0) {
        std::printf("  ZMODEM    %7.1f files/s, %.2f ms a file\n", files / z.seconds,
                    1000 * z.seconds / files);
    }
    std::printf("  ours / ZMODEM files per second %.3f   (goal at 57600: >= 0.97)\n\n",
                z.seconds / o.seconds);
    std::fflush(stdout);
    rows.push_back(Row{describe(load) + " " + describe(line), o.seconds, z.seconds});
    return figures;
}

void again_case(const Line& line, const Load& load) {
    Result full;
    Result again = ours(line, load, true, &full);
    std::printf("%s copied again onto an identical copy %s:\n", describe(load).c_str(),
                describe(line).c_str());
    std::printf("  full copy %.2f s, again %.2f s: %.2f %% of the full copy (goal: under 3 %%)\n"
                "  (%s)\n\n",
                full.seconds, again.seconds, 100 * again.seconds / full.seconds,
                again.report.c_str());
    std::fflush(stdout);
    rows.push_back(Row{describe(load) + " again " + describe(line), again.seconds});
}

void print_figure(double seconds) {
    if (seconds > 0) {
        std::printf(" %9.2f", seconds);
    } else {
        std::printf(" %9s", "-");
    }
}

void print_ratio(double numerator, double denominator) {
    if (numerator > 0 && denominator > 0) {
        std::printf(" %9.3f", numerator / denominator);
    } else {
        std::printf(" %9s", "-");
    }
}

void print_table() {
    std::printf("%-66s %9s %9s %9s %9s %9s\n", "case", "ours s", "ZMODEM s", "echo s", "ours/ZM",
                "ceiling");
    for (const Row& r : rows) {
        std::printf("%-66s", r.name.c_str());
        print_figure(r.ours);
        print_figure(r.zmodem);
        print_figure(r.ceiling);
        print_ratio(r.ours, r.zmodem);
        print_ratio(r.ceiling, r.ours);
        std::printf("\n");
    }
    std::printf("(ours/ZM: time over ZMODEM's; ceiling: ours as a share of the stop-and-wait "
                "echo's rate)\n");
}

} // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    if (argc > 2 || (argc == 2 && !quick)) {
        std::fprintf(stderr, "usage: bench_copy [--quick]\n");
        return 2;
    }
    const char* large_goal = "time <= ZMODEM's up to 460800; at 921600 ceiling >= 0.98";
    std::printf("Copies over the paced cable: zoltlink-cli send against ZMODEM (lrzsz)%s\n\n",
                quick ? ", one case of each kind" : "");

    std::vector<u32> rates = {57600, 115200, 460800, 921600};
    if (quick) {
        rates = {921600};
    }
    for (u32 baud : rates) {
        one_file_case(Line{baud}, one_file(Kind::RANDOM, 256 * KIB), large_goal);
    }

    const u32 latency_bytes = quick ? 256 * KIB : MIB;
    for (u32 latency_ms : quick ? std::vector<u32>{16} : std::vector<u32>{16, 1}) {
        one_file_case(Line{115200, latency_ms}, one_file(Kind::RANDOM, latency_bytes),
                      "as near the ceiling as without the timer");
    }

    if (!quick) {
        for (u32 baud : {57600u, 115200u}) {
            one_file_case(Line{baud}, one_file(Kind::RANDOM, MIB),
                          "efficiency >= 0.97, ratio <= 1");
        }
    }

    if (quick) {
        one_file_case(Line{115200}, one_file(Kind::TEXT, 256 * KIB),
                      "ours / ZMODEM <= 0.67, ZMODEM taking 1.5 times as long");
    } else {
        one_file_case(Line{57600}, one_file(Kind::TEXT, MIB),
                      "ours / ZMODEM <= 0.67, ZMODEM taking 1.5 times as long");
    }

    if (!quick) {
        many_files_case(Line{57600}, 300);
    }
    ManyFigures hundred = many_files_case(Line{921600}, 100);
    if (!quick) {
        ManyFigures thousands = many_files_case(Line{921600}, 2000);
        std::printf("2000 files against 100 at 921600 baud: time a file %.3f, server CPU a file "
                    "%.3f   (goal: time within 1.10)\n\n",
                    thousands.seconds_per_file / hundred.seconds_per_file,
                    thousands.server_cpu_per_file / hundred.server_cpu_per_file);
    }

    if (quick) {
        again_case(Line{921600}, one_file(Kind::RANDOM, MIB));
    } else {
        again_case(Line{57600}, one_file(Kind::RANDOM, 4 * MIB));
    }

    print_table();
    return 0;
}
