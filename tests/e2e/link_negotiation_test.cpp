// The speed two computers agree on: the fastest that both offer and that
// passes the echo test on the cable.
#include "e2e/link_sides.h"
#include "support/cable.h"

#include <gtest/gtest.h>

namespace {

struct SpeedCase {
    const char* name;
    u32 cable_max_baud; // 0: the cable carries every rate
    u32 max_baud;       // "MaxBaud" on both sides, 0 for none
    const char* text;   // without the port's device
};

class LinkNegotiation : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(LinkNegotiation, BothSidesConnectAtTheFastestSpeedThatPasses) {
    const SpeedCase& c = GetParam();
    Cable cable;
    CableOptions options;
    options.max_baud = c.cable_max_baud;
    options.timeout_s = 120;
    ASSERT_TRUE(cable_start(cable, options));
    LinkSide a, b;
    ASSERT_TRUE(side_settings(a, {cable.a}, c.max_baud));
    ASSERT_TRUE(side_settings(b, {cable.b}, c.max_baud));
    ASSERT_TRUE(side_start(a, {"serve"}));
    ASSERT_TRUE(side_start(b, {"serve"}));
    std::string line;
    ASSERT_TRUE(side_wait(a, CONNECTED, 60000, &line)) << a.process.err_text;
    EXPECT_EQ(line, c.text + (" (" + cable.a + "), extended link."));
    ASSERT_TRUE(side_wait(b, CONNECTED, 60000, &line)) << b.process.err_text;
    EXPECT_EQ(line, c.text + (" (" + cable.b + "), extended link."));
    EXPECT_EQ(side_stop(a), 0);
    EXPECT_EQ(side_stop(b), 0);
    EXPECT_TRUE(cable_stop(cable));
}

INSTANTIATE_TEST_SUITE_P(
    Speeds, LinkNegotiation,
    ::testing::Values(
        SpeedCase{"GoodCable", 0, 0, "Connected to Linux at 57,600 baud on COM1"},
        // 57,600 and 38,400 fail their tests on this cable.
        SpeedCase{"CableUpTo19200", 19200, 0, "Connected to Linux at 19,200 baud on COM1"},
        // At 9,600 baud a 1 KB echo takes 20 ticks each way.
        SpeedCase{"CableUpTo9600", 9600, 0, "Connected to Linux at 9,600 baud on COM1"},
        SpeedCase{"MaxBaud115200", 0, 115200, "Connected to Linux at 115,200 baud on COM1"}),
    [](const auto& c) { return std::string(c.param.name); });

} // namespace
