// Copies over the paced virtual cable, zoltlink-cli send against ZMODEM
// (lrzsz's sz and rz) on the same cable at the same rate: random and text
// data, many small files, a copy onto an identical file, and the CPU both
// ends of a copy take.
#include "support/cable.h"
#include "support/copy_rig.h"
#include "support/process.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int RUN_MS = 30 * 60 * 1000;
constexpr int CONNECT_MS = 120000;
constexpr u32 MIB = 1 << 20;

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

struct Result {
    double seconds = -1;
    double sender_cpu = 0;
    double server_cpu = 0;
    std::string report;
};

// What one copy moves: host paths under the sending drive, made by fill.
struct Load {
    const char* name;
    std::vector<std::string> paths; // relative to the sending drive
    u32 bytes;
};

void make_load(const std::string& drive, const Load& load, const std::string& kind) {
    if (kind == "random") {
        write_file(drive + "/" + load.paths[0], random_bytes(load.bytes, 7));
    } else if (kind == "text") {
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
        write_file(drive + "/" + load.paths[0], text);
    } else {
        make_directory(drive + "/MANY");
        for (int i = 0; i < 300; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/MANY/F%03d.DAT", i);
            write_file(drive + name, random_bytes(1024, u32(i)));
        }
    }
}

// zoltlink-cli send from the left computer into C:\IN of the right one,
// timed from the connection to the end; again copies onto what the first
// copy left.
Result ours(u32 baud, const Load& load, const std::string& kind, bool again = false,
            Result* first = nullptr) {
    RigOptions options;
    options.max_baud = baud > 57600 ? baud : 0;
    options.cable.max_baud = baud;
    options.cable.timeout_s = RUN_MS / 1000;
    CopyRig rig;
    Result r;
    if (!rig_start(rig, options)) {
        std::fprintf(stderr, "the rig does not start\n");
        return r;
    }
    make_load(rig.left.drive, load, kind);
    make_directory(rig.right.drive + "/IN");
    for (int run = 0; run < (again ? 2 : 1); ++run) {
        std::vector<std::string> args = {"send", "--replace=no"};
        for (const std::string& p : load.paths) {
            args.push_back(rig.left.drive + "/" + p);
        }
        args.push_back("C:\\IN");
        Process send;
        if (!process_start(send, cli_command(rig.left, args)) ||
            !process_wait_line(send, "Connected", CONNECT_MS, nullptr, Stream::err)) {
            std::fprintf(stderr, "no connection\n");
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
        if (again && run == 0 && first) {
            *first = r;
        }
    }
    rig_stop(rig);
    return r;
}

// The same load with sz on the left end and rz on the right, both set raw
// at the rate.
Result zmodem(u32 baud, const Load& load, const std::string& kind) {
    Result r;
    char dir[] = "/tmp/zl-bench-zmodem.XXXXXX";
    if (!mkdtemp(dir)) {
        return r;
    }
    std::string base = dir;
    make_directory(base + "/send");
    make_directory(base + "/receive");
    make_load(base + "/send", load, kind);
    Cable cable;
    CableOptions options;
    options.max_baud = baud;
    options.timeout_s = RUN_MS / 1000;
    if (!cable_start(cable, options)) {
        return r;
    }
    std::string stty = "stty raw -echo -ixon -ixoff " + std::to_string(baud);
    Process rz, sz;
    process_start(rz, {"/bin/sh", "-c",
                       "cd " + base + "/receive && " + stty + " < " + cable.b +
                           " && exec rz -q -b -y < " + cable.b + " > " + cable.b});
    // The small files go from inside their directory, as names alone.
    std::string from = base + "/send";
    std::string files;
    for (const std::string& p : load.paths) {
        files += " " + p;
    }
    if (kind == "many") {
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
    process_stop(rz, 5000);
    cable_stop(cable);
    std::filesystem::remove_all(base);
    return r;
}

double efficiency(u32 bytes, double seconds, u32 baud) {
    return double(bytes) / (seconds * baud / 10);
}

} // namespace

int main() {
    const Load random_mib{"1 MiB random", {"RANDOM.BIN"}, MIB};
    const Load text_mib{"1 MiB text", {"TEXT.TXT"}, MIB};
    const Load many{"300 files of 1 KiB", {"MANY"}, 300 * 1024};
    const Load big{"4 MiB random", {"BIG.BIN"}, 4 * MIB};

    std::printf("Copies over the paced cable: zoltlink-cli send against ZMODEM (lrzsz)\n\n");
    for (u32 baud : {57600u, 115200u}) {
        Result z = zmodem(baud, random_mib, "random");
        Result o = ours(baud, random_mib, "random");
        std::printf("%s at %u baud:\n", random_mib.name, baud);
        std::printf("  ZOLT Link %7.1f s  efficiency %.3f   (%s)\n", o.seconds,
                    efficiency(MIB, o.seconds, baud), o.report.c_str());
        std::printf("  ZMODEM    %7.1f s  efficiency %.3f\n", z.seconds,
                    efficiency(MIB, z.seconds, baud));
        std::printf("  ours / ZMODEM time %.3f   (goal: efficiency >= 0.97, ratio <= 1)\n",
                    o.seconds / z.seconds);
        if (baud == 57600) {
            std::printf("  CPU during the copy: sender %.1f %%, server %.1f %% of one core "
                        "(goal: under 5 %% each)\n",
                        100 * o.sender_cpu / o.seconds, 100 * o.server_cpu / o.seconds);
        }
        std::printf("\n");
        std::fflush(stdout);
    }

    Result zt = zmodem(57600, text_mib, "text");
    Result ot = ours(57600, text_mib, "text");
    std::printf("%s (C headers) at 57600 baud:\n", text_mib.name);
    std::printf("  ZOLT Link %7.1f s   ZMODEM %7.1f s   ZMODEM / ours %.2f (goal: >= 1.5)\n\n",
                ot.seconds, zt.seconds, zt.seconds / ot.seconds);
    std::fflush(stdout);

    Result zm = zmodem(57600, many, "many");
    Result om = ours(57600, many, "many");
    std::printf("%s in one directory at 57600 baud:\n", many.name);
    std::printf("  ZOLT Link %6.1f files/s (%.1f s)   ZMODEM %6.1f files/s (%.1f s)   "
                "ours / ZMODEM rate %.2f\n\n",
                300 / om.seconds, om.seconds, 300 / zm.seconds, zm.seconds,
                zm.seconds / om.seconds);
    std::fflush(stdout);

    Result full;
    Result again = ours(57600, big, "random", true, &full);
    std::printf("%s copied again onto an identical copy at 57600 baud:\n", big.name);
    std::printf("  full copy %.1f s, again %.2f s: %.2f %% of the full copy (goal: under 3 %%)\n"
                "  (%s)\n",
                full.seconds, again.seconds, 100 * again.seconds / full.seconds,
                again.report.c_str());
    return 0;
}
