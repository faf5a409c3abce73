// zoltlink-cli serve over the virtual cable: the time from start to
// "Connected" (median of seven runs), and the share of one core that each
// side uses while connected and idle, and while looking alone.
//
//   bench_link_cpu [SECONDS]   how long each share is measured (60)
#include "support/cable.h"
#include "support/process.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int RUNS = 7;
constexpr int CONNECT_MS = 30000;

// User and system time of a process so far, in seconds.
double cpu_seconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    // After the name: state is field 3, utime 14 and stime 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i >= 14) {
            ticks += std::stod(field);
        }
    }
    return ticks / double(sysconf(_SC_CLK_TCK));
}

bool start_serve(Process& p, const std::string& device) {
    return process_start(p,
                         {ZL_BINARY_DIR "/src/cli/zoltlink-cli", "--port", device, "serve"});
}

// Share of one core, in percent, that each process uses over the seconds.
std::vector<double> core_shares(const std::vector<pid_t>& pids, int seconds) {
    std::vector<double> before;
    for (pid_t pid : pids) {
        before.push_back(cpu_seconds(pid));
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    std::vector<double> shares;
    for (size_t i = 0; i < pids.size(); ++i) {
        shares.push_back((cpu_seconds(pids[i]) - before[i]) * 100 / seconds);
    }
    return shares;
}

} // namespace

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    // No settings of the user's (a "MaxBaud" would change the speed).
    setenv("XDG_CONFIG_HOME", "/nonexistent", 1);

    std::vector<double> connect_s;
    for (int run = 0; run < RUNS; ++run) {
        Cable cable;
        Process a, b;
        if (!cable_start(cable)) {
            std::fprintf(stderr, "bench_link_cpu: the cable does not start\n");
            return 1;
        }
        auto start = Clock::now();
        bool ok = start_serve(a, cable.a) && start_serve(b, cable.b) &&
                  process_wait_line(a, "Connected", CONNECT_MS, nullptr, Stream::err) &&
                  process_wait_line(b, "Connected", CONNECT_MS, nullptr, Stream::err);
        connect_s.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        process_stop(a, 5000);
        process_stop(b, 5000);
        cable_stop(cable);
        if (!ok) {
            std::fprintf(stderr, "bench_link_cpu: no connection\n");
            return 1;
        }
    }
    std::sort(connect_s.begin(), connect_s.end());
    std::printf("connect time: median %.2f s (%.2f to %.2f s, %d runs)\n", connect_s[RUNS / 2],
                connect_s.front(), connect_s.back(), RUNS);

    Cable cable;
    Process a, b;
    CableOptions long_enough;
    long_enough.timeout_s = 2 * seconds + 60; // a cable that ends would hang the line up
    if (!cable_start(cable, long_enough) || !start_serve(a, cable.a) || !start_serve(b, cable.b) ||
        !process_wait_line(a, "Connected", CONNECT_MS, nullptr, Stream::err) ||
        !process_wait_line(b, "Connected", CONNECT_MS, nullptr, Stream::err)) {
        std::fprintf(stderr, "bench_link_cpu: no connection\n");
        return 1;
    }
    std::vector<double> idle = core_shares({a.pid, b.pid}, seconds);
    std::printf("connected and idle for %d s: %.3f %% and %.3f %% of one core\n", seconds, idle[0],
                idle[1]);
    process_stop(b, 5000);
    process_wait_line(a, "The connection is lost", 5000, nullptr, Stream::err);
    std::vector<double> looking = core_shares({a.pid}, seconds);
    std::printf("looking for %d s: %.3f %% of one core\n", seconds, looking[0]);
    process_stop(a, 5000);
    cable_stop(cable);
    return 0;
}
