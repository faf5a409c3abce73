
// The link between two computers in one process: discovery and the leader,
// the speed test and its step-down, keep-alive and loss, retries, garble
// notices and busy answers, tick for tick under the fake clock.
#include "twin/twin.h"

#include "link/frames.h"
#include "link/link_state.h"
#include "link/protocol.h"
#include "link/transact.h"

#include <gtest/gtest.h>

#include <string>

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
                                           LeaderCase{0x0001, 0xFFFF, RIGHT}),
                         [](const ::testing::TestParamInfo<LeaderCase>& param_info) {
                             return std::string(param_info.param.leader == LEFT ? "Left"
                                                                                : "Right") +
                                    "Leads" + std::to_string(param_info.index);
                         });

i16 ask_current_directory() {
    u8 reply[PAYLOAD_BUFFER_SIZE];
    return transact(REQ_CURDIR, nullptr, 0, reply);
}

struct StepDownCase {
    u32 cable_max_baud;
    u8 speed_index;
};

class TheLeaderStepsDown : public ::testing::TestWithParam<StepDownCase> {};

// The speed test fails at every rate the cable cannot carry: the leader
// proposes the next lower one until one passes, and offers no more than
// that afterwards.
TEST_P(TheLeaderStepsDown, ToTheRateTheCableCarries) {
    TwinOptions options;
    options.cable_max_baud = GetParam().cable_max_baud;
    Twin twin(options);
    ASSERT_TRUE(twin.run_until([&] { return twin.connected(); }, CONNECT_TICKS));
    EXPECT_EQ(twin.link(LEFT).current_speed_index, GetParam().speed_index);
    EXPECT_EQ(twin.link(RIGHT).current_speed_index, GetParam().speed_index);
    EXPECT_EQ(twin.link(LEFT).max_speed_index, GetParam().speed_index);
    // One proposal for each speed from the top down.
    EXPECT_EQ(frames_of(twin, LEFT, MSG_SPEED).size(), size_t(3 - GetParam().speed_index + 1));
}

INSTANTIATE_TEST_SUITE_P(Cables, TheLeaderStepsDown,
                         ::testing::Values(StepDownCase{38400, 2}, StepDownCase{19200, 1},
                                           StepDownCase{9600, 0}),
                         [](const ::testing::TestParamInfo<StepDownCase>& param_info) {
                             return "Baud" + std::to_string(param_info.param.cable_max_baud);
                         });

// While nothing else crosses, the leader pings once the line has been
// quiet for 36 ticks, and the follower, hearing it, stays connected.
TEST(Twin, TheLeaderPingsAfter36QuietTicks) {
    Twin twin;
    ASSERT_TRUE(twin.run_until([&] { return twin.connected(); }, CONNECT_TICKS));
    const size_t since = twin.wire().size();
    twin.run_for(400);
    std::vector<WireFrame> pings = frames_of(twin, LEFT, MSG_PING, since);
    ASSERT_GE(pings.size(), 5u);
    for (size_t i = 1; i < pings.size(); ++i) {
        EXPECT_GE(pings[i].tick - pings[i - 1].tick, 37u);
        EXPECT_LE(pings[i].tick - pings[i - 1].tick, 38u);
    }
    EXPECT_TRUE(frames_of(twin, RIGHT, MSG_PING, since).empty());
    EXPECT_TRUE(twin.connected());
    EXPECT_EQ(twin.events(RIGHT).lost, 0);
}

// Pulled out, the cable ends the connection on both sides: the leader when
// its ping goes unanswered, the follower after 144 ticks without a frame.
// Put back, it connects them again.
TEST(Twin, AnUnplugEndsTheConnectionOnBothSidesAndAReplugConnectsAgain) {
    Twin twin;
    ASSERT_TRUE(twin.run_until([&] { return twin.connected(); }, CONNECT_TICKS));
    twin.unplug();
    const Ticks last_heard = twin.link(RIGHT).last_frame_tick;
    ASSERT_TRUE(twin.run_until([&] { return !twin.link(LEFT).connected; }, 200));
    EXPECT_TRUE(twin.link(RIGHT).connected) << "the follower waits out its bound";
    ASSERT_TRUE(twin.run_until([&] { return !twin.link(RIGHT).connected; }, 200));
    const Ticks silence = Ticks(twin.tick() - last_heard);
    EXPECT_GE(silence, 145);
    EXPECT_LE(silence, 146);
    EXPECT_EQ(twin.events(LEFT).lost, 1);
    EXPECT_EQ(twin.events(RIGHT).lost, 1);
    twin.run_for(100);
    EXPECT_FALSE(twin.link(LEFT).connected || twin.link(RIGHT).connected);
    twin.plug();
    ASSERT_TRUE(twin.run_until([&] { return twin.connected(); }, CONNECT_TICKS));
    EXPECT_EQ(twin.events(LEFT).connected, 2);
    EXPECT_EQ(twin.events(RIGHT).connected, 2);
}

// A request lost on the line is sent again after the reply's timeout, under
// the same sequence, and served once.
TEST(Twin, ARequestLostIsSentAgainWithTheSameSequence) {
    Twin twin;
    ASSERT_TRUE(twin.run_until([&] { return twin.connected(); }, CONNECT_TICKS));
    const size_t since = twin.wire().size();
    twin.start(LEFT, ask_current_directory);
    ASSERT_TRUE(
        twin.run_until([&] { return !frames_of(twin, LEFT, REQ_CURDIR, since).empty(); }, 100));
    twin.unplug();
    twin.run_for(10);
    twin.plug();
    EXPECT_GT(twin.finish(LEFT), 0);
    std::vector<WireFrame> sent = frames_of(twin, LEFT, REQ_CURDIR, since);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].seq, sent[0].seq);
    EXPECT_GE(sent[1].tick - sent[0].tick, 90u);
    ASSERT_EQ(twin.events(RIGHT).served.size(), 1u);
    EXPECT_EQ(twin.events(RIGHT).served[0].type, REQ_CURDIR);
}

// Noise on the line makes a spoilt frame of every few bytes: the computer
// hearing it tells of them at most once in 5 ticks.
TEST(Twin, GarbleNoticesGoAtMostEveryFiveTicks) {
    Twin twin;
    ASSERT_TRUE(twin.run_until([&] { return twin.connected(); }, CONNECT_TICKS));
    const size_t since = twin.wire().size();
    // Some 30 ticks of noise at 57,600 baud, within the keep-alive.
    twin.babble(RIGHT, 10000);
    twin.run_for(40);
    std::vector<WireFrame> notices = frames_of(twin, RIGHT, MSG_GARBLED, since);
    ASSERT_GE(notices.size(), 4u);
    for (size_t i = 1; i < notices.size(); ++i) {
        EXPECT_GE(notices[i].tick - notices[i - 1].tick, 5u);
    }
    EXPECT_TRUE(twin.connected());
}

// Both computers ask at once: the follower gives way and serves the
// leader's request, sent again after one busy answer; the leader's is not
// refused again.
TEST(Twin, AskingAtOnceTheFollowerGivesWay) {
    Twin twin;
    ASSERT_TRUE(twin.run_until([&] { return twin.connected(); }, CONNECT_TICKS));
    const size_t since = twin.wire().size();
    twin.start(LEFT, ask_current_directory);
    twin.start(RIGHT, ask_current_directory);
    EXPECT_EQ(twin.finish(RIGHT), -ERR_BUSY);
    EXPECT_GT(twin.finish(LEFT), 0);
    EXPECT_EQ(frames_of(twin, RIGHT, REQ_CURDIR, since).size(), 1u);
    EXPECT_EQ(frames_of(twin, LEFT, REQ_CURDIR, since).size(), 2u);
    ASSERT_EQ(twin.events(RIGHT).served.size(), 1u);
    EXPECT_GT(twin.events(RIGHT).served[0].result, 0);
    EXPECT_TRUE(twin.events(LEFT).served.empty());
}

} // namespace
