// The speed test at the slow rates as a follower that keeps the protocol's
// bound exactly sees it: a good frame from the leader at most 27 ticks
// after the one before, from the proposal to the closing ping.
#include "twin/twin.h"

#include "link/ports.h"
#include "link/protocol.h"
#include "link/timings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr u32 CONNECT_TICKS = 2000;

// The ticks at which the follower had each of the leader's frames whole,
// from the last speed proposal to the ping that ends the test.
std::vector<u32> test_frames_from(const Twin& twin, int leader) {
    std::vector<u32> ticks;
    for (const WireFrame& f : twin.wire()) {
        if (f.from != leader) {
            continue;
        }
        const u8 type = f.type & 0x7F;
        if (type == MSG_SPEED) {
            ticks.clear();
        }
        ticks.push_back(f.tick);
        if (type == MSG_PING && !ticks.empty()) {
            break;
        }
    }
    return ticks;
}

struct SlowRate {
    u32 baud;
    int echoes; // the leader sends in its test
};

class ClassicFollower : public ::testing::TestWithParam<SlowRate> {};

// At 9,600 the hellos have crossed already and the test is the closing ping
// alone; at 19,200 an echo and its reply cross well within the bound.
TEST_P(ClassicFollower, KeepsItsTestAtTheSlowRates) {
    TwinOptions options;
    options.max_baud[LEFT] = GetParam().baud;
    options.max_baud[RIGHT] = GetParam().baud;
    Twin twin(options);
    ASSERT_TRUE(twin.run_until([&] { return twin.connected(); }, CONNECT_TICKS));
    ASSERT_EQ(twin.link(LEFT).is_leader, 1);
    ASSERT_EQ(speed_rates[twin.link(LEFT).current_speed_index], GetParam().baud);
    int echoes = 0;
    for (const WireFrame& f : twin.wire()) {
        echoes += f.from == LEFT && (f.type & 0x7F) == MSG_ECHO;
    }
    EXPECT_EQ(echoes, GetParam().echoes);
    const std::vector<u32> ticks = test_frames_from(twin, LEFT);
    ASSERT_EQ(ticks.size(), size_t(2 + GetParam().echoes))
        << "the proposal, the echoes and the ping";
    for (size_t i = 1; i < ticks.size(); ++i) {
        EXPECT_LE(ticks[i] - ticks[i - 1], TIMINGS.testing)
            << "between frames " << i - 1 << " and " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, ClassicFollower,
                         ::testing::Values(SlowRate{9600, 0}, SlowRate{19200, 1}),
                         [](const ::testing::TestParamInfo<SlowRate>& rate) {
                             return std::to_string(rate.param.baud);
                         });

} // namespace
