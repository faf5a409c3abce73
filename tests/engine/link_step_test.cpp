// The link's passes: silence limits across the tick wrap, keep-alive, garble
// notices, the looking scan and its hellos.
#include "engine/harness.h"
#include "support/test_payload.h"

#include "link/engine.h"
#include "link/frames.h"
#include "link/link_state.h"
#include "link/ports.h"
#include "link/protocol.h"
#include "link/transact.h"
#include "platform/clock.h"

namespace {

enum class State { follower, leader, testing };

struct SilenceCase {
    const char* name;
    State state;
    u32 silence;
    bool holds;
};

class SilenceTest : public LinkTest, public ::testing::WithParamInterface<SilenceCase> {};

TEST_P(SilenceTest, SilenceLimitIsStrictAcrossTheTickWrap) {
    const SilenceCase& c = GetParam();
    set_fake_tick(3 * 65536 - 10); // the 16-bit count wraps during the silence
    if (c.state == State::testing) {
        link_state().follower_testing = 1;
        // The proposal has just come.
        link_state().last_frame_tick = link_state().rx.rx_tick = link_state().rx.frame_start_tick =
            ticks_now();
    } else {
        connect_as(c.state == State::leader);
    }
    u32 start = fake_tick();
    u8 seq = link_state().request_seq;
    set_fake_tick(start + c.silence);
    link_step();
    if (c.state == State::leader) {
        // The keep-alive goes out after the limit; unanswered it ends the link.
        EXPECT_EQ(link_state().request_seq != seq, !c.holds);
        EXPECT_EQ(link_state().connected, c.holds ? 1 : 0);
    } else if (c.state == State::testing) {
        EXPECT_EQ(link_state().follower_testing, c.holds ? 1 : 0);
    } else {
        EXPECT_EQ(link_state().connected, c.holds ? 1 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, SilenceTest,
    ::testing::Values(SilenceCase{"FollowerHolds144", State::follower, 144, true},
                      SilenceCase{"FollowerLost145", State::follower, 145, false},
                      SilenceCase{"TestingHolds27", State::testing, 27, true},
                      SilenceCase{"TestingLost28", State::testing, 28, false},
                      SilenceCase{"LeaderQuiet36", State::leader, 36, true},
                      SilenceCase{"LeaderPings37", State::leader, 37, false}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(LinkTest, TestIsHeldWhileAFrameIsStillArriving) {
    // At 9,600 baud a 1 KB echo request takes 20 ticks on the line.
    link_state().follower_testing = 1;
    link_state().last_frame_tick = link_state().rx.rx_tick = link_state().rx.frame_start_tick =
        ticks_now();
    u32 start = fake_tick();
    Bytes request = frame_bytes(MSG_ECHO, 3, Bytes(1024, 0x33));
    set_fake_tick(start + 20);
    deliver(Bytes(request.begin(), request.begin() + 500));
    link_step();
    set_fake_tick(start + 40);
    link_step();
    EXPECT_EQ(link_state().follower_testing, 1);
    set_fake_tick(start + 48); // 28 ticks after the last byte
    link_step();
    EXPECT_EQ(link_state().follower_testing, 0);
}

// A leader that missed the reply to its proposal stays at 9,600 and goes
// on with its hellos: at the proposed speed they are stray bytes that start
// no frame, and the follower gives its test up as if the line were silent,
// to meet the hellos at 9,600.
TEST_F(LinkTest, StrayBytesDoNotHoldTheTest) {
    link_state().follower_testing = 1;
    link_state().last_frame_tick = link_state().rx.rx_tick = link_state().rx.frame_start_tick =
        ticks_now();
    const u32 start = fake_tick();
    for (u32 tick = 8; tick <= 24; tick += 8) {
        set_fake_tick(start + tick);
        deliver(Bytes(20, 0x3C));
        link_step();
        EXPECT_EQ(link_state().follower_testing, 1) << tick;
    }
    set_fake_tick(start + 28);
    deliver(Bytes(20, 0x3C));
    link_step();
    EXPECT_EQ(link_state().follower_testing, 0);
}

TEST_F(LinkTest, AnsweredKeepAliveHoldsTheConnection) {
    connect_as(true);
    set_fake_tick(fake_tick() + 37);
    on_wait = [] {
        for (const SentFrame& f : take_sent()) {
            if (f.type == MSG_PING) {
                deliver(frame_bytes(MSG_REPLY, f.seq));
            }
        }
    };
    link_step();
    EXPECT_EQ(link_state().connected, 1);
    EXPECT_EQ(link_state().last_frame_tick, ticks_now());
}

class HangUpTest : public LinkTest, public ::testing::WithParamInterface<State> {};

// An adapter pulled out, or the far end of the line closed: the next pass
// ends the connection (or the test), without waiting out a silence limit,
// and the port is closed, to be opened again while looking.
TEST_P(HangUpTest, AHungUpLineEndsTheConnectionAtTheNextPass) {
    if (GetParam() == State::testing) {
        link_state().follower_testing = 1;
        link_state().last_frame_tick = link_state().rx.rx_tick = ticks_now();
    } else {
        connect_as(GetParam() == State::leader);
    }
    u32 start = fake_tick();
    hang_up(0);
    link_step();
    link_step();
    EXPECT_EQ(link_state().connected, 0);
    EXPECT_EQ(link_state().follower_testing, 0);
    EXPECT_EQ(link_state().port_slots[0].handle, 0);
    EXPECT_EQ(link_state().port_slots[0].lost, 1);
    EXPECT_EQ(current_port_fd(), -1) << "nothing left that would wake a wait at once";
    EXPECT_LE(fake_tick() - start, 5u);
    if (GetParam() != State::testing) {
        EXPECT_STREQ(link_text(), "The connection is lost. Looking for the other computer.");
    }
}

INSTANTIATE_TEST_SUITE_P(States, HangUpTest,
                         ::testing::Values(State::follower, State::leader, State::testing));

TEST_F(LinkTest, ARequestOnAHungUpLineFailsAtOnce) {
    connect_as(true);
    hang_up(0);
    u32 start = fake_tick();
    EXPECT_EQ(transact(REQ_CURDIR, nullptr, 0, test_payload), -ERR_NO_LINK);
    EXPECT_EQ(link_state().connected, 0);
    // Not five attempts of 90 ticks each into a line that is not there.
    EXPECT_LE(fake_tick() - start, 5u);
}

TEST_F(LinkTest, UnansweredKeepAliveEndsAfterThreePings) {
    connect_as(true);
    set_fake_tick(fake_tick() + 37);
    u32 start = fake_tick();
    int pings = 0;
    on_wait = [&] {
        for (const SentFrame& f : take_sent()) {
            pings += f.type == MSG_PING;
        }
    };
    link_step();
    EXPECT_EQ(link_state().connected, 0);
    EXPECT_EQ(pings, 3);
    EXPECT_GE(fake_tick() - start, 3u * 18);
}

Bytes bad_frame() {
    Bytes b = frame_bytes(MSG_PING, 1);
    b[14] ^= 0xFF; // the first CRC byte
    return b;
}

TEST_F(LinkTest, BadFramesGetOneGarbleNoticeInFiveTicks) {
    connect_as(false);
    link_state().last_garble_notice_tick = Ticks(ticks_now() - 100);
    u32 start = fake_tick();
    // The tick of each bad frame after the first, and whether it gets a notice.
    struct Step {
        u32 at;
        bool notice;
    };
    for (Step s : {Step{0, true}, Step{4, false}, Step{5, true}, Step{6, false}}) {
        set_fake_tick(start + s.at);
        link_state().last_frame_tick = ticks_now();
        deliver(bad_frame());
        link_step();
        std::vector<SentFrame> frames = take_sent();
        ASSERT_EQ(frames.size(), s.notice ? 1u : 0u) << "at " << s.at;
        if (s.notice) {
            EXPECT_EQ(frames[0].type, MSG_GARBLED);
        }
    }
}

TEST_F(LinkTest, BadFrameWhileLookingIsCountedNotAnswered) {
    deliver(bad_frame());
    link_state().garbled_count = 0;
    link_state().last_hello_tick = ticks_now();
    link_state().hello_interval = 14;
    link_step();
    EXPECT_EQ(link_state().garbled_count, 1);
    EXPECT_TRUE(take_sent().empty());
}

class LookingTest : public LinkTest {
  protected:
    int ports() const override { return 3; }
};

TEST_F(LookingTest, HellosGoOutOnEveryPortAsOneCall) {
    link_state().calls_count = 0;
    link_state().last_hello_tick = Ticks(ticks_now() - 20);
    link_step();
    for (int slot = 0; slot < 3; ++slot) {
        std::vector<SentFrame> frames = take_sent(slot);
        ASSERT_EQ(frames.size(), 1u) << "slot " << slot;
        EXPECT_EQ(frames[0].type, MSG_HELLO);
        EXPECT_EQ(frames[0].seq, 0);
        EXPECT_EQ(frames[0].payload, Bytes(link_state().hello, link_state().hello + 8));
    }
    EXPECT_EQ(link_state().calls_count, 1);
    EXPECT_GE(link_state().hello_interval, 7);
    EXPECT_LE(link_state().hello_interval, 14);
    EXPECT_EQ(link_state().current_slot, link_state().scan_slot);
}

TEST_F(LookingTest, NextHelloWaitsMoreThanTheInterval) {
    link_state().last_hello_tick = ticks_now();
    link_state().hello_interval = 7;
    u32 start = fake_tick();
    set_fake_tick(start + 7);
    link_step();
    EXPECT_TRUE(take_sent(0).empty());
    set_fake_tick(start + 8);
    link_step();
    EXPECT_EQ(take_sent(0).size(), 1u);
}

TEST_F(LookingTest, ScanWatchesOnePortAfterTheOther) {
    link_state().last_hello_tick = ticks_now();
    link_state().hello_interval = 14;
    std::vector<int> watched;
    for (int pass = 0; pass < 4; ++pass) {
        link_step();
        watched.push_back(link_state().current_slot);
    }
    EXPECT_EQ(watched, (std::vector<int>{1, 2, 0, 1}));
}

TEST_F(LookingTest, ScanSlotPastThePortCountWrapsToTheFirst) {
    // Left from a set of four ports before the ports were reopened.
    link_state().scan_slot = 3;
    link_state().last_hello_tick = ticks_now();
    link_state().hello_interval = 14;
    link_step();
    EXPECT_EQ(link_state().scan_slot, 0);
    EXPECT_EQ(link_state().current_slot, 0);
}

} // namespace
