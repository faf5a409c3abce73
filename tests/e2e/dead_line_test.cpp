// A line that goes away under two serving computers and comes back: the
// cable dies (both pseudo-terminals hang up), the programs sleep instead of
// spinning on the dead descriptors, and when a new cable appears under the
// same names they open it and find each other again by themselves.
#include "e2e/link_sides.h"
#include "support/cable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// Processor time a process has used, in seconds.
double cpu_seconds(pid_t pid) {
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FILE* file = std::fopen(path.c_str(), "re");
    if (!file) {
        return -1;
    }
    unsigned long user = 0, system = 0;
    // Fields 14 and 15; the command name in field 2 has no spaces here.
    int read = std::fscanf(file, "%*d %*s %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu",
                           &user, &system);
    std::fclose(file);
    return read == 2 ? double(user + system) / double(sysconf(_SC_CLK_TCK)) : -1;
}

TEST(DeadLine, ServeSleepsWhileItsDeviceIsGoneAndFindsTheOtherComputerWhenItIsBack) {
    Cable cable;
    CableOptions options;
    options.timeout_s = 300;
    ASSERT_TRUE(cable_start(cable, options));
    LinkSide a, b;
    ASSERT_TRUE(side_settings(a, {cable.a}));
    ASSERT_TRUE(side_settings(b, {cable.b}));
    ASSERT_TRUE(side_start(a, {"serve"}));
    ASSERT_TRUE(side_start(b, {"serve"}));
    ASSERT_TRUE(side_wait(a, CONNECTED, 30000)) << a.process.err_text;
    ASSERT_TRUE(side_wait(b, CONNECTED, 30000)) << b.process.err_text;

    ASSERT_TRUE(cable_kill(cable));
    // A hang-up is seen at once, not after the silence limits.
    double killed = seconds_now();
    EXPECT_TRUE(side_wait(a, LOST, 5000));
    EXPECT_TRUE(side_wait(b, LOST, 5000));
    EXPECT_LT(seconds_now() - killed, 5.0);

    // Asleep while the device is missing: a spinning loop burns a whole core.
    double a_before = cpu_seconds(a.process.pid);
    double b_before = cpu_seconds(b.process.pid);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    double a_used = cpu_seconds(a.process.pid) - a_before;
    double b_used = cpu_seconds(b.process.pid) - b_before;
    EXPECT_LT(a_used, 1.0) << "serve spins while its device is gone";
    EXPECT_LT(b_used, 1.0) << "serve spins while its device is gone";

    ASSERT_TRUE(cable_restart(cable, options));
    std::string line;
    EXPECT_TRUE(side_wait(a, CONNECTED, 30000, &line)) << a.process.err_text;
    EXPECT_TRUE(side_wait(b, CONNECTED, 30000, &line)) << b.process.err_text;
    EXPECT_EQ(side_stop(a), 0);
    EXPECT_EQ(side_stop(b), 0);
    EXPECT_TRUE(cable_stop(cable));
}

} // namespace
