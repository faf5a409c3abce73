// An idle connection is kept alive; a goodbye ends it at once.
#include "e2e/link_sides.h"
#include "support/cable.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

class LinkAlive : public ::testing::Test {
  protected:
    Cable cable;
    LinkSide a, b;

    void SetUp() override {
        CableOptions options;
        options.timeout_s = 180;
        ASSERT_TRUE(cable_start(cable, options));
        ASSERT_TRUE(side_settings(a, {cable.a}));
        ASSERT_TRUE(side_settings(b, {cable.b}));
        ASSERT_TRUE(side_start(a, {"serve"}));
        ASSERT_TRUE(side_start(b, {"serve"}));
        ASSERT_TRUE(side_wait(a, CONNECTED, 30000)) << a.process.err_text;
        ASSERT_TRUE(side_wait(b, CONNECTED, 30000)) << b.process.err_text;
    }
    void TearDown() override {
        side_stop(a);
        side_stop(b);
        cable_stop(cable);
    }
};

TEST_F(LinkAlive, IdleConnectionHoldsForAMinute) {
    std::string line;
    // Any status line would be a change of the connection.
    EXPECT_FALSE(side_wait(a, "", 60000, &line)) << line;
    EXPECT_FALSE(side_wait(b, "", 0, &line)) << line;
    EXPECT_EQ(side_stop(a), 0);
    EXPECT_EQ(side_stop(b), 0);
}

TEST_F(LinkAlive, GoodbyeSendsTheOtherSideLookingAtOnce) {
    process_signal(a.process, SIGTERM);
    double start = seconds_now();
    ASSERT_TRUE(side_wait(b, LOST, 10000));
    // Without the goodbye the loss would take three seconds or more to notice.
    EXPECT_LT(seconds_now() - start, 2.5);
    EXPECT_EQ(process_wait(a.process, 10000), 0);
}

} // namespace
