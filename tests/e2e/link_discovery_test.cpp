// Two computers find each other among ports connected to nothing, keep to
// the cabled port, notice a pulled plug and reconnect once it is back.
#include "e2e/link_sides.h"
#include "support/cable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// The first moments at which each side's line with the prefix came, in
// seconds from start.
void wait_both(LinkSide& a, LinkSide& b, const char* prefix, double start, double limit_s,
               double& a_at, double& b_at) {
    a_at = b_at = -1;
    while ((a_at < 0 || b_at < 0) && seconds_now() - start < limit_s) {
        if (a_at < 0 && side_wait(a, prefix, 20)) {
            a_at = seconds_now() - start;
        }
        if (b_at < 0 && side_wait(b, prefix, 20)) {
            b_at = seconds_now() - start;
        }
    }
}

TEST(LinkDiscovery, CabledPortIsFoundKeptAndFoundAgainAfterThePlugIsPulled) {
    Cable cable;
    CableOptions options;
    options.extra = 4;
    options.timeout_s = 180;
    ASSERT_TRUE(cable_start(cable, options));
    LinkSide a, b;
    ASSERT_TRUE(side_settings(a, {cable.extra[0], cable.extra[1], cable.a}));
    ASSERT_TRUE(side_settings(b, {cable.b, cable.extra[2], cable.extra[3]}));
    ASSERT_TRUE(side_start(a, {"serve"}));
    ASSERT_TRUE(side_start(b, {"serve"}));

    std::string line;
    ASSERT_TRUE(side_wait(a, CONNECTED, 30000, &line)) << a.process.err_text;
    EXPECT_EQ(line, "Connected to Linux at 57,600 baud on COM3 (" + cable.a + "), extended link.");
    ASSERT_TRUE(side_wait(b, CONNECTED, 30000, &line)) << b.process.err_text;
    EXPECT_EQ(line, "Connected to Linux at 57,600 baud on COM1 (" + cable.b + "), extended link.");
    for (const std::string& x : cable.extra) {
        EXPECT_FALSE(port_held(x)) << x << " stays open while connected";
    }
    EXPECT_TRUE(port_held(cable.a));
    EXPECT_TRUE(port_held(cable.b));

    ASSERT_TRUE(cable_unplug(cable));
    double unplugged = seconds_now();
    double a_lost, b_lost;
    wait_both(a, b, LOST, unplugged, 30, a_lost, b_lost);
    ASSERT_GE(a_lost, 0);
    ASSERT_GE(b_lost, 0);
    // The leader's keep-alive fails after more than 36 quiet ticks and three
    // pings of 18 ticks; the follower waits for more than 144 quiet ticks.
    double first = std::min(a_lost, b_lost), second = std::max(a_lost, b_lost);
    EXPECT_GE(first, 2.9);
    EXPECT_LE(first, 8.0);
    EXPECT_GE(second, 5.8);
    EXPECT_LE(second, 13.0);

    // 37 ticks after the loss every port is open again.
    std::this_thread::sleep_for(
        std::chrono::duration<double>(unplugged + second + 4 - seconds_now()));
    for (const std::string& x : cable.extra) {
        EXPECT_TRUE(port_held(x)) << x << " is not reopened after the loss";
    }

    ASSERT_TRUE(cable_plug(cable));
    EXPECT_TRUE(side_wait(a, CONNECTED, 30000, &line));
    EXPECT_TRUE(side_wait(b, CONNECTED, 30000, &line));
    EXPECT_EQ(side_stop(a), 0);
    EXPECT_EQ(side_stop(b), 0);
    EXPECT_TRUE(cable_stop(cable));
}

} // namespace
