// What the check after the last block costs: a 4 MiB file of random bytes
// (or as many KiB as the argument says)
// sent at 57,600 baud over the paced cable, the other computer printing
// each request it serves; the check is the time from the last REQ_WRITE to
// the REQ_CLOSE that marks the file complete, beside the whole copy.
#include "support/copy_rig.h"
#include "support/process.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int RUN_MS = 40 * 60 * 1000;
constexpr u32 MIB = 1 << 20;

double seconds_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Counts the lines of text that begin with prefix.
int count_lines(const std::string& text, const std::string& prefix) {
    int n = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (text.compare(at, prefix.size(), prefix) == 0) {
            ++n;
        }
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return n;
}

} // namespace

int main(int argc, char** argv) {
    // The size in KiB may be given, for a quick look; 4 MiB by default.
    const u32 size = argc > 1 ? u32(std::atoi(argv[1])) * 1024 : 4 * MIB;
    CopyRig rig;
    RigOptions options;
    options.max_baud = 0; // the edition's own top rate, 57,600
    options.cable.max_baud = 57600;
    options.cable.timeout_s = RUN_MS / 1000;
    options.right_serves = false;
    if (!rig_start(rig, options)) {
        std::fprintf(stderr, "bench_check: the rig did not start\n");
        return 1;
    }
    make_directory(rig.right.drive + "/IN");
    write_file(rig.left.drive + "/DATA.BIN", random_bytes(size, 5));
    if (!process_start(rig.server, cli_command(rig.right, {"--verbose", "serve"}))) {
        std::fprintf(stderr, "bench_check: serve did not start\n");
        return 1;
    }
    Process sender;
    process_start(sender, cli_command(rig.left, {"send", rig.left.drive + "/DATA.BIN", "C:\\IN"}));
    Clock::time_point first_write{}, last_write{}, last_close{};
    int writes = 0;
    int closes = 0;
    int code = -1;
    for (Clock::time_point start = Clock::now();
         code < 0 && seconds_between(start, Clock::now()) * 1000 < RUN_MS;) {
        code = process_wait(sender, 2);
        process_wait(rig.server, 5); // takes what it has printed
        Clock::time_point now = Clock::now();
        int w = count_lines(rig.server.err_text, "served WRITE");
        int c = count_lines(rig.server.err_text, "served CLOSE");
        if (w != writes) {
            if (writes == 0) {
                first_write = now;
            }
            writes = w;
            last_write = now;
        }
        if (c != closes) {
            closes = c;
            last_close = now;
        }
    }
    int crcs = count_lines(rig.server.err_text, "served CRC");
    std::string report = last_line(sender);
    rig_stop(rig);
    if (code != 0 || writes == 0) {
        std::fprintf(stderr, "bench_check: the copy failed (%d): %s\n%.400s\n", code,
                     report.c_str(), rig.server.err_text.c_str());
        return 1;
    }
    double copy = seconds_between(first_write, last_close);
    double check = seconds_between(last_write, last_close);
    std::printf("%u KiB of random bytes at 57,600 baud: %s\n", unsigned(size / 1024),
                report.c_str());
    std::printf("  data, first to last REQ_WRITE: %8.1f s (%d writes)\n",
                seconds_between(first_write, last_write), writes);
    std::printf("  check, last REQ_WRITE to the complete REQ_CLOSE: %6.2f s (%d REQ_CRC served)\n",
                check, crcs);
    std::printf("  the check is %.2f %% of the copy\n", 100.0 * check / copy);
    return 0;
}
