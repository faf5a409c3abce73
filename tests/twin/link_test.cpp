// The link between two computers in one process: discovery and the leader,
// the speed test and its step-down, keep-alive and loss, retries, garble
// notices and busy answers, tick for tick under the fake clock.
#include "twin/twin.h"

#include "link/protocol.h"
#include "link/transact.h"
#include "link/frames.h"

#include <gtest/gtest.h>

namespace {

constexpr u32 CONNECT_TICKS = 2000;

struct LeaderCase {
    u16 left_id, right_id;
    int leader;
};

class TheGreaterIdLeads : public ::testing::TestWithParam<LeaderCase> {};

TEST_P(TheGreaterIdLeads, AndBothConnectAtTheTopRate) {
    const LeaderCase& c = GetParam();
    TwinOptions options;
    options.hello_ids[LEFT] = c.left_id;
    options.hello_ids[RIGHT] = c.right_id;
    Twin twin(options);
    ASSERT_TRUE(twin.run_until([&] { return twin.connected(); }, CONNECT_TICKS));
    EXPECT_EQ(twin.link(c.leader).is_leader, 1);
    EXPECT_EQ(twin.link(1 - c.leader).is_leader, 0);
    EXPECT_EQ(twin.link(LEFT).current_speed_index, 3);
    EXPECT_EQ(twin.link(RIGHT).current_speed_index, 3);
    // The speed proposal comes from the leader only.
    for (const WireFrame& f : twin.wire()) {
        if ((f.type & 0x7F) == MSG_SPEED) {
            EXPECT_EQ(f.from, c.leader);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Ids, TheGreaterIdLeads,
                         ::testing::Values(LeaderCase{0x5000, 0x4000, LEFT},
                                           LeaderCase{0x1234, 0x9999, RIGHT},
                                           LeaderCase{0x0001, 0xFFFF, RIGHT}));

} // namespace
