/*
 * Runs the cable program as a child process and talks to it through signals and its output.
 * cable_start makes a fresh directory and hands over to cable_restart, which spawns the program
 * and waits for its ready line. Plugging and unplugging send a signal, then wait for the line that
 * confirms it. cable_stop parses the counters from the collected stderr, while cable_kill keeps
 * the directory so that cable_restart can reuse the same paths.
 */
#include "support/cable.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr int START_MS = 10000;
constexpr int SIGNAL_MS = 5000;
constexpr int STOP_MS = 5000;

// Parses a report such as "A->B carried 12 corrupted 3 lost 1"; the name is skipped by %*s and not
// counted among the 3 conversions. counts stays untouched unless all three numbers are read.
bool read_counts(const std::string& text, const char* name, CableCounts& counts) {
    size_t at = text.find(std::string(name) + " carried ");
    unsigned long long carried, corrupted, lost;
    if (at == std::string::npos ||
        std::sscanf(text.c_str() + at, "%*s carried %llu corrupted %llu lost %llu", &carried,
                    &corrupted, &lost) != 3)
        return false;
    counts = CableCounts{carried, corrupted, lost};
    return true;
}

} // namespace

bool cable_start(Cable& c, const CableOptions& o) {
    c = Cable{};
    char dir[] = "/tmp/zoltlink-cable.XXXXXX";
    if (!mkdtemp(dir))
        return false;
    c.dir = dir;
    return cable_restart(c, o);
}

bool cable_restart(Cable& c, const CableOptions& o) {
    c.extra.clear();
    c.a = c.dir + "/A";
    c.b = c.dir + "/B";
    for (int i = 1; i <= o.extra; i++)
        c.extra.push_back(c.dir + "/X" + std::to_string(i));
    char noise[32];
    // std::to_string would print six decimals and turn a noise of 1e-7 into zero.
    std::snprintf(noise, sizeof noise, "%.9g", o.noise);
    std::vector<std::string> argv = {ZL_BINARY_DIR "/tools/cable/zoltlink-cable",
                                     c.dir,
                                     "--max-baud",
                                     std::to_string(o.max_baud),
                                     "--noise",
                                     noise,
                                     "--extra",
                                     std::to_string(o.extra),
                                     "--seed",
                                     std::to_string(o.seed),
                                     "--timeout",
                                     std::to_string(o.timeout_s)};
    if (process_start(c.process, argv) && process_wait_line(c.process, "ready", START_MS))
        return true;
    process_stop(c.process, STOP_MS);
    // rmdir removes only an empty directory, so leftover links would keep it in place.
    rmdir(c.dir.c_str());
    return false;
}

bool cable_kill(Cable& c) {
    process_signal(c.process, SIGKILL);
    // A death by signal is reported as 128 plus its number, here 137; another result means the
    // cable ended in some other way.
    bool killed = process_wait(c.process, STOP_MS) == 128 + SIGKILL;
    // Left behind, a link to /dev/pts/N would lead to whatever terminal
    // takes that number next, another test's perhaps.
    unlink(c.a.c_str());
    unlink(c.b.c_str());
    for (const std::string& x : c.extra)
        unlink(x.c_str());
    return killed;
}

bool cable_unplug(Cable& c) {
    process_signal(c.process, SIGUSR1);
    // Lines are matched by prefix, so "unplugged" cannot pass for the "plugged" that cable_plug
    // waits for.
    return process_wait_line(c.process, "unplugged", SIGNAL_MS);
}

bool cable_plug(Cable& c) {
    process_signal(c.process, SIGUSR2);
    return process_wait_line(c.process, "plugged", SIGNAL_MS);
}

bool cable_stop(Cable& c) {
    bool ok = process_stop(c.process, STOP_MS) == 0;
    // ok stands last so that the counters are still read after an earlier failure.
    ok = read_counts(c.process.err_text, "A->B", c.a_to_b) && ok;
    ok = read_counts(c.process.err_text, "B->A", c.b_to_a) && ok;
    c.swallowed.clear();
    for (size_t i = 0; i < c.extra.size(); i++) {
        std::string name = "X" + std::to_string(i + 1) + " swallowed ";
        size_t at = c.process.err_text.find(name);
        unsigned long long n = 0;
        ok = at != std::string::npos &&
             std::sscanf(c.process.err_text.c_str() + at + name.size(), "%llu", &n) == 1 && ok;
        c.swallowed.push_back(n);
    }
    rmdir(c.dir.c_str());
    return ok;
}
