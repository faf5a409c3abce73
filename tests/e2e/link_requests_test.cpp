// Requests across the cable: answered one after the other, through line
// noise, and when both sides send at once.
#include "e2e/link_sides.h"
#include "support/cable.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

struct PingResult {
    int answered = -1, busy = -1, failed = -1;
};

// Waits for the result line of `zoltlink-cli ping`, its data on stdout.
PingResult ping_result(LinkSide& s, int timeout_ms) {
    PingResult r;
    std::string line;
    if (process_wait_line(s.process, "ping: ", timeout_ms, &line)) {
        std::sscanf(line.c_str(), "ping: %d answered, %d busy, %d failed", &r.answered, &r.busy,
                    &r.failed);
    }
    return r;
}

class LinkRequests : public ::testing::Test {
  protected:
    Cable cable;
    LinkSide a, b;

    void start(const CableOptions& options, const std::vector<std::string>& a_args,
               const std::vector<std::string>& b_args) {
        ASSERT_TRUE(cable_start(cable, options));
        ASSERT_TRUE(side_settings(a, {cable.a}));
        ASSERT_TRUE(side_settings(b, {cable.b}));
        ASSERT_TRUE(side_start(a, a_args));
        ASSERT_TRUE(side_start(b, b_args));
    }
    void TearDown() override {
        side_stop(a);
        side_stop(b);
        cable_stop(cable);
    }
};

struct LineCase {
    const char* name;
    double noise;
    int requests;
};

class LinkRequestLine : public LinkRequests, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LinkRequestLine, RequestsAreAnsweredAndTheConnectionHolds) {
    const LineCase& c = GetParam();
    CableOptions options;
    options.noise = c.noise;
    options.seed = 7;
    options.timeout_s = 180;
    start(options, {"--wait", "120", "ping", std::to_string(c.requests)}, {"serve"});
    PingResult r = ping_result(a, 150000);
    EXPECT_EQ(r.answered, c.requests);
    EXPECT_EQ(r.failed, 0);
    EXPECT_FALSE(side_wait(a, LOST, 0));
    EXPECT_FALSE(side_wait(b, LOST, 0));
    side_stop(a);
    side_stop(b);
    ASSERT_TRUE(cable_stop(cable));
    EXPECT_EQ(cable.a_to_b.corrupted + cable.b_to_a.corrupted > 0, c.noise > 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, LinkRequestLine,
                         ::testing::Values(LineCase{"Clean", 0, 100},
                                           // Enough noise to garble a few requests and replies,
                                           // little enough that the 1 KB echo test passes.
                                           LineCase{"Noisy", 0.0003, 400}),
                         [](const auto& c) { return std::string(c.param.name); });

TEST_F(LinkRequests, BothSidesSendingAtOnceAreAllServed) {
    CableOptions options;
    options.timeout_s = 180;
    start(options, {"--wait", "60", "ping", "150"}, {"--wait", "60", "ping", "150"});
    PingResult ra = ping_result(a, 150000);
    PingResult rb = ping_result(b, 150000);
    EXPECT_EQ(ra.answered, 150);
    EXPECT_EQ(rb.answered, 150);
    EXPECT_EQ(ra.failed + rb.failed, 0);
    // The follower gave way, or met the leader's busy answers.
    EXPECT_GT(ra.busy + rb.busy, 0);
}

} // namespace
