// Request transactions against a scripted other computer: attempts and
// their waits, reply matching, busy answers, collisions, line noise, Stop.
#include "engine/harness.h"
#include "support/test_payload.h"

#include "files/service.h"
#include "files/words.h"
#include "link/engine.h"
#include "link/frames.h"
#include "link/link_state.h"
#include "link/ports.h"
#include "link/transact.h"
#include "platform/clock.h"
#include "platform/hooks.h"
#include "platform/platform_state.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Copies the string with its closing zero, because the tests compare the received path as a C
// string: "C:\\DOS" gives 7 bytes, the length they expect from transact.
Bytes text(const char* s) {
    return Bytes(s, s + std::strlen(s) + 1);
}

class TransactTest : public LinkTest {
  protected:
    // The ticks at which each request frame went out, watched at every wait.
    std::vector<u32> sent_at;
    // Holds each frame taken from the harness, whatever its type, because take_sent hands a frame
    // out only once. Only requests get an entry in sent_at.
    std::vector<SentFrame> sent;

    // Installs the watcher that runs at the waits of a call. The mask takes the compression flag
    // off the type, and types below MSG_REPLY count as requests, pings and echoes included. The
    // tick is recorded before the answer is called, so an answer can read sent_at.size() as the
    // number of the attempt, starting from 1.
    void watch_requests(const std::function<void(const SentFrame&)>& answer = nullptr) {
        on_wait = [this, answer] {
            for (const SentFrame& f : take_sent()) {
                sent.push_back(f);
                if ((f.type & 0x7F) < MSG_REPLY) {
                    sent_at.push_back(fake_tick());
                    if (answer) {
                        answer(f);
                    }
                }
            }
        };
    }
    void collect_rest() {
        for (const SentFrame& f : take_sent()) {
            sent.push_back(f);
        }
    }
    std::vector<SentFrame> requests() const {
        std::vector<SentFrame> out;
        for (const SentFrame& f : sent) {
            if ((f.type & 0x7F) < MSG_REPLY) {
                out.push_back(f);
            }
        }
        return out;
    }
    // The number the next transact call will use, for replies that are delivered before the call
    // is made. The cast lets 255 go on to 0. Once the call runs, request_seq itself has this
    // number.
    u8 next_seq() const { return u8(link_state().request_seq + 1); }
};

struct AttemptCase {
    const char* name;
    u8 type;
    bool leader;
    u8 speed_index;
    int attempts;
    u32 wait;
};

class AttemptTest : public TransactTest, public ::testing::WithParamInterface<AttemptCase> {};

TEST_P(AttemptTest, UnansweredRequestIsSentAgainAfterItsWaitAndEndsTheConnection) {
    const AttemptCase& c = GetParam();
    connect_as(c.leader);
    if (c.speed_index != 0) {
        set_link_speed(c.speed_index);
    }
    // Nothing answers here, so each attempt runs its full wait. For a file request of the leader
    // that is 5 times 90 ticks, and the whole call must take 450 to 455.
    watch_requests();
    u32 start = fake_tick();
    EXPECT_EQ(transact(c.type, nullptr, 0, test_payload), -ERR_NO_LINK);
    u32 end = fake_tick();
    collect_rest();

    ASSERT_EQ(int(sent_at.size()), c.attempts);
    for (const SentFrame& f : requests()) {
        EXPECT_EQ(f.type, c.type);
        EXPECT_EQ(f.seq, link_state().request_seq); // every attempt has the call's number
    }
    for (size_t i = 1; i < sent_at.size(); ++i) {
        EXPECT_EQ(sent_at[i] - sent_at[i - 1], c.wait) << "between attempts " << i;
    }
    // The last attempt waits in full too; ending the connection then takes
    // a few ticks for the return to 9,600 baud.
    EXPECT_GE(end - start, c.attempts * c.wait);
    EXPECT_LE(end - start, c.attempts * c.wait + 5);
    EXPECT_EQ(link_state().connected, 0);
    EXPECT_EQ(link_state().current_speed_index, 0);
}

// A follower waits five ticks longer than a leader for the same request: 95 against 90, 23 against
// 18, 57 against 52. Two sides that began together therefore do not repeat in step. The echo's
// wait shrinks as the speed rises, down to the 12 ticks that 460,800 and 921,600 baud share.
INSTANTIATE_TEST_SUITE_P(
    Waits, AttemptTest,
    ::testing::Values(AttemptCase{"FileRequestLeader", REQ_CURDIR, true, 0, 5, 90},
                      AttemptCase{"FileRequestFollower", REQ_CURDIR, false, 0, 5, 95},
                      AttemptCase{"PingLeader", MSG_PING, true, 0, 3, 18},
                      AttemptCase{"PingFollower", MSG_PING, false, 0, 3, 23},
                      AttemptCase{"EchoAt9600", MSG_ECHO, true, 0, 3, 52},
                      AttemptCase{"EchoAt19200", MSG_ECHO, true, 1, 3, 32},
                      AttemptCase{"EchoAt57600", MSG_ECHO, true, 3, 3, 17},
                      AttemptCase{"EchoAt460800", MSG_ECHO, true, 6, 3, 12},
                      AttemptCase{"EchoAt921600", MSG_ECHO, true, 7, 3, 12},
                      AttemptCase{"EchoFollowerAt9600", MSG_ECHO, false, 0, 3, 57}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(TransactTest, FileRequestWithoutConnectionIsNotSent) {
    // The call fails before it takes a number, so the counter must stand where it was and no frame
    // may go out.
    u8 seq = link_state().request_seq;
    EXPECT_EQ(transact(REQ_CURDIR, nullptr, 0, test_payload), -ERR_NO_LINK);
    EXPECT_EQ(link_state().request_seq, seq);
    EXPECT_TRUE(take_sent().empty());
}

TEST_F(TransactTest, ReplyLostOnceIsAnsweredOnTheSecondAttempt) {
    connect_as(true);
    watch_requests([this](const SentFrame& f) {
        if (sent_at.size() == 2) {
            deliver(frame_bytes(MSG_REPLY, f.seq, text("C:\\DOS")));
        }
    });
    EXPECT_EQ(transact(REQ_CURDIR, nullptr, 0, test_payload), 7);
    EXPECT_STREQ(reinterpret_cast<char*>(test_payload), "C:\\DOS");
    EXPECT_EQ(sent_at.size(), 2u);
    EXPECT_EQ(link_state().connected, 1);
}

// What the front heard while a request was retried: each report's state,
// its words, and how many request frames had gone out by then.
struct HeardStatus {
    u8 state;
    std::string text;
    size_t requests_sent;
};
std::vector<HeardStatus> heard;
// Points at the running fixture's sent_at, so that the plain function hear_status can count the
// requests. It is null outside the waiting tests, and the count is then 0.
const std::vector<u32>* heard_requests = nullptr;

void hear_status(const LinkStatus& status) {
    char text[160];
    link_status_text(status, text, sizeof text);
    heard.push_back({status.state, text, heard_requests ? heard_requests->size() : 0});
}

class WaitingStatusTest : public TransactTest {
  protected:
    void SetUp() override {
        TransactTest::SetUp();
        heard.clear();
        heard_requests = &sent_at;
        platform_state().front_hooks.link_status_changed = hear_status;
    }
    void TearDown() override {
        // The pointer must be cleared before the fixture goes, since sent_at is destroyed with it
        // and a later status report would read freed memory.
        heard_requests = nullptr;
        TransactTest::TearDown();
    }
};

TEST_F(WaitingStatusTest, UnansweredRequestTellsTheFrontItWaitsThenTheLoss) {
    connect_as(true);
    watch_requests();
    EXPECT_EQ(transact(REQ_CURDIR, nullptr, 0, test_payload), -ERR_NO_LINK);
    ASSERT_EQ(heard.size(), 2u);
    // Told once, when the first attempt's wait ran out and before the
    // second attempt went out; then the loss after the last one.
    EXPECT_EQ(heard[0].state, LINK_STATUS_WAITING);
    EXPECT_EQ(heard[0].requests_sent, 1u);
    EXPECT_EQ(heard[0].text, with_devices("Waiting for the other computer to answer on COM1..."));
    EXPECT_EQ(heard[1].state, LINK_STATUS_LOST);
    EXPECT_EQ(sent_at.size(), 5u);
}

TEST_F(WaitingStatusTest, ReplyAfterTheWaitGivesTheConnectedStatusBack) {
    connect_as(true);
    watch_requests([this](const SentFrame& f) {
        // Two waits run out before this reply, yet only one waiting report is expected. The second
        // report comes from the reply, which brings the connected text back.
        if (sent_at.size() == 3) {
            deliver(frame_bytes(MSG_REPLY, f.seq, text("C:\\DOS")));
        }
    });
    EXPECT_EQ(transact(REQ_CURDIR, nullptr, 0, test_payload), 7);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].state, LINK_STATUS_WAITING);
    EXPECT_EQ(heard[1].state, LINK_STATUS_CONNECTED);
    EXPECT_EQ(heard[1].text.rfind("Connected to ", 0), 0u) << heard[1].text;
}

TEST_F(WaitingStatusTest, ReplyToTheFirstAttemptTellsNothing) {
    connect_as(true);
    watch_requests(
        [](const SentFrame& f) { deliver(frame_bytes(MSG_REPLY, f.seq, text("C:\\DOS"))); });
    EXPECT_EQ(transact(REQ_CURDIR, nullptr, 0, test_payload), 7);
    EXPECT_TRUE(heard.empty());
}

struct ReplyCase {
    const char* name;
    // A function instead of fixed bytes, because the sequence number is known only when the test
    // runs.
    Bytes (*reply)(u8 seq); // what the other computer answers, seq is the request's
    i16 result;
};

Bytes plain_reply(u8 seq) {
    return frame_bytes(MSG_REPLY, seq, {'a', 'b', 'c'});
}
// The old reply carries the number before the request's and has four bytes where the right one has
// three, so a result of 3 shows which of the two was taken.
Bytes stale_then_reply(u8 seq) {
    Bytes b = frame_bytes(MSG_REPLY, u8(seq - 1), {'o', 'l', 'd', '!'});
    Bytes r = plain_reply(seq);
    b.insert(b.end(), r.begin(), r.end());
    return b;
}
Bytes compressed_reply(u8 seq) {
    // 64 times 'A': one literal, a 63-byte match at offset 1.
    return frame_bytes(MSG_REPLY | FRAME_COMPRESSED, seq,
                       {0x40, 0x00, 0x1F, 0x41, 0x01, 0x00, 0x2C, 0x00});
}
Bytes error_failed(u8 seq) {
    return frame_bytes(MSG_ERROR, seq, {ERR_FAILED});
}
Bytes error_disk_full(u8 seq) {
    return frame_bytes(MSG_ERROR, seq, {ERR_DISK_FULL});
}
Bytes error_without_code(u8 seq) {
    return frame_bytes(MSG_ERROR, seq, {});
}
Bytes error_code_0(u8 seq) {
    return frame_bytes(MSG_ERROR, seq, {0});
}
// This is the code that transact itself returns for a lost connection. Passed on as it came, it
// would make a caller believe the link was gone, so it must come out as ERR_FAILED with the
// connection kept.
Bytes error_code_4(u8 seq) {
    return frame_bytes(MSG_ERROR, seq, {ERR_NO_LINK});
}
Bytes error_code_200(u8 seq) {
    return frame_bytes(MSG_ERROR, seq, {200});
}

class ReplyTest : public TransactTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplyTest, ReplyGivesTheResult) {
    connect_as(true);
    // The reply is already in the line before the request goes out, so transact must not throw
    // away waiting input when it starts.
    deliver(GetParam().reply(next_seq()));
    EXPECT_EQ(transact(REQ_CURDIR, nullptr, 0, test_payload), GetParam().result);
    EXPECT_EQ(link_state().connected, 1);
    EXPECT_EQ(take_sent().size(), 1u); // answered at the first attempt
}

// A result is the payload's length after decoding, or a negated error code. A code that is
// missing, 0, 4 or 200 becomes ERR_FAILED, while ERR_DISK_FULL comes through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyTest,
    ::testing::Values(ReplyCase{"Plain", plain_reply, 3},
                      ReplyCase{"StaleReplyIgnored", stale_then_reply, 3},
                      ReplyCase{"Compressed", compressed_reply, 64},
                      ReplyCase{"ErrorFailed", error_failed, -ERR_FAILED},
                      ReplyCase{"ErrorDiskFull", error_disk_full, -ERR_DISK_FULL},
                      ReplyCase{"ErrorWithoutCodeFails", error_without_code, -ERR_FAILED},
                      ReplyCase{"ErrorCode0Fails", error_code_0, -ERR_FAILED},
                      ReplyCase{"ErrorCode4Fails", error_code_4, -ERR_FAILED},
                      ReplyCase{"ErrorCode200Fails", error_code_200, -ERR_FAILED}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(TransactTest, CompressedReplyIsDecoded) {
    connect_as(true);
    deliver(compressed_reply(next_seq()));
    ASSERT_EQ(transact(REQ_CURDIR, nullptr, 0, test_payload), 64);
    EXPECT_EQ(Bytes(test_payload, test_payload + 64), Bytes(64, 'A'));
}

TEST_F(TransactTest, LeaderSendsAgainAfterBusyUpToTenTimes) {
    connect_as(true);
    // Each send is answered busy. The first one and ten repeats make 11; then the busy answer
    // becomes the result and the connection stays.
    watch_requests([](const SentFrame& f) { deliver(frame_bytes(MSG_ERROR, f.seq, {ERR_BUSY})); });
    EXPECT_EQ(transact(REQ_OPEN, nullptr, 0, test_payload), -ERR_BUSY);
    ASSERT_EQ(sent_at.size(), 11u); // more than the five attempts: busy answers do not count
    for (size_t i = 1; i < sent_at.size(); ++i) {
        // One tick for the answer to arrive here, three of waiting.
        EXPECT_EQ(sent_at[i] - sent_at[i - 1], 4u);
    }
    EXPECT_EQ(link_state().connected, 1);
}

TEST_F(TransactTest, LeaderIsServedAfterTheBusySpellEnds) {
    connect_as(true);
    watch_requests([this](const SentFrame& f) {
        if (sent_at.size() <= 2) {
            deliver(frame_bytes(MSG_ERROR, f.seq, {ERR_BUSY}));
        } else {
            deliver(frame_bytes(MSG_REPLY, f.seq, {'x'}));
        }
    });
    EXPECT_EQ(transact(REQ_OPEN, nullptr, 0, test_payload), 1);
    EXPECT_EQ(sent_at.size(), 3u);
}

TEST_F(TransactTest, FollowerReturnsBusyAtOnce) {
    connect_as(false);
    deliver(frame_bytes(MSG_ERROR, next_seq(), {ERR_BUSY}));
    // Cleared first, so that the check below shows that a busy answer, too, counts as an exchange
    // with the other computer.
    link_state().last_exchange_at = 0;
    EXPECT_EQ(transact(REQ_OPEN, nullptr, 0, test_payload), -ERR_BUSY);
    EXPECT_EQ(link_state().last_exchange_at, ticks_now());
    EXPECT_EQ(take_sent().size(), 1u);
}

TEST_F(TransactTest, FollowerWithUnreadInputGivesWayWithoutSending) {
    connect_as(false);
    // Both frames arrive in one piece. Polling once takes only the ping, so the list request is
    // left in the input when transact starts. The follower then returns before it takes a number
    // or sends anything.
    Bytes two = frame_bytes(MSG_PING, 7);
    Bytes second = frame_bytes(REQ_LIST, 8, {0, 0, 0, 0});
    two.insert(two.end(), second.begin(), second.end());
    deliver(two);
    ASSERT_EQ(poll_frame(), 1); // the first frame is taken, the second waits unread
    u8 seq = link_state().request_seq;
    EXPECT_EQ(transact(REQ_CURDIR, nullptr, 0, test_payload), -ERR_BUSY);
    EXPECT_EQ(link_state().request_seq, seq);
    EXPECT_TRUE(take_sent().empty());
}

TEST_F(TransactTest, FollowerGivesWayToTheLeadersRequest) {
    connect_as(false);
    // Nothing has been polled here, so the follower's request still goes out first. The leader's
    // request is found during the wait and refused with ERR_BUSY under its own number 42, and the
    // follower's call ends as busy too, which leaves the line to the leader.
    deliver(frame_bytes(REQ_LIST, 42, {0, 0, 0, 0}));
    EXPECT_EQ(transact(REQ_CURDIR, nullptr, 0, test_payload), -ERR_BUSY);
    std::vector<SentFrame> frames = take_sent();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].type, REQ_CURDIR);
    EXPECT_EQ(frames[1].type, MSG_ERROR);
    EXPECT_EQ(frames[1].seq, 42);
    EXPECT_EQ(frames[1].payload, Bytes{ERR_BUSY});
    EXPECT_EQ(link_state().connected, 1);
}

struct ForeignCase {
    const char* name;
    u8 type;
    u8 answer_type; // 0: none
    Bytes answer_payload;
};

class ForeignFrameTest : public TransactTest, public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(ForeignFrameTest, LeaderAnswersWhileItWaits) {
    const ForeignCase& c = GetParam();
    connect_as(true);
    // The foreign frame comes first, then the right reply, so transact has to deal with the one
    // and go on waiting for the other. The number 99 must differ from the request's own, or the
    // MSG_REPLY case would be taken as the answer.
    Bytes both = frame_bytes(c.type, 99, Bytes(9, 0));
    Bytes reply = frame_bytes(MSG_REPLY, next_seq(), {'k'});
    both.insert(both.end(), reply.begin(), reply.end());
    deliver(both);
    EXPECT_EQ(transact(REQ_CURDIR, nullptr, 0, test_payload), 1);
    std::vector<SentFrame> frames = take_sent();
    ASSERT_EQ(frames.size(), c.answer_type ? 2u : 1u);
    if (c.answer_type) {
        EXPECT_EQ(frames[1].type, c.answer_type);
        EXPECT_EQ(frames[1].seq, 99);
        EXPECT_EQ(frames[1].payload, c.answer_payload);
    }
}

// Only the plain ping is served during a wait. Other requests, a compressed ping and the unknown
// type 17 are put off with ERR_BUSY, while a reply with another number and the high type 0x50 get
// no answer.
INSTANTIATE_TEST_SUITE_P(
    Frames, ForeignFrameTest,
    ::testing::Values(
        ForeignCase{"PingIsAnswered", MSG_PING, MSG_REPLY, {}},
        ForeignCase{"SpeedIsBusy", MSG_SPEED, MSG_ERROR, {ERR_BUSY}},
        ForeignCase{"EchoIsBusy", MSG_ECHO, MSG_ERROR, {ERR_BUSY}},
        ForeignCase{"RequestIsBusy", REQ_OPEN, MSG_ERROR, {ERR_BUSY}},
        ForeignCase{"UnknownTypeIsBusy", 17, MSG_ERROR, {ERR_BUSY}},
        ForeignCase{"CompressedPingIsBusy", MSG_PING | FRAME_COMPRESSED, MSG_ERROR, {ERR_BUSY}},
        ForeignCase{"OtherReplyIgnored", MSG_REPLY, 0, {}},
        ForeignCase{"HighTypeIgnored", 0x50, 0, {}}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(TransactTest, HelloOrGoodbyeDuringTheWaitEndsConnectionAndRequest) {
    for (u8 type : {MSG_HELLO, MSG_GOODBYE}) {
        connect_as(true);
        deliver(frame_bytes(type, 0, Bytes(8, 0)));
        EXPECT_EQ(transact(REQ_CURDIR, nullptr, 0, test_payload), -ERR_NO_LINK) << int(type);
        EXPECT_EQ(link_state().connected, 0);
        EXPECT_EQ(take_sent().size(), 1u); // the request, and no answer
    }
}

// The garble cases: what the other side sends after the request, and
// whether the request went out again.
TEST_F(TransactTest, GarbleNoticeThenReplyIsTakenWithoutSendingAgain) {
    connect_as(true);
    // The notice carries number 0 instead of the request's. It does not cause a new send at once
    // but starts a short wait, and the reply right behind it is taken within that wait.
    Bytes b = frame_bytes(MSG_GARBLED, 0);
    Bytes r = frame_bytes(MSG_REPLY, next_seq(), {'z'});
    b.insert(b.end(), r.begin(), r.end());
    deliver(b);
    EXPECT_EQ(transact(REQ_CURDIR, nullptr, 0, test_payload), 1);
    // From zero, the notice adds five and the matching reply takes one off, which leaves 4.
    EXPECT_EQ(link_state().error_score, 4);
    EXPECT_EQ(take_sent().size(), 1u);
}

TEST_F(TransactTest, BadFrameStartsTheShortWait) {
    connect_as(true);
    Bytes bad = frame_bytes(MSG_REPLY, next_seq(), {'y'});
    bad[14] ^= 0xFF; // the payload no longer matches its CRC
    deliver(bad);
    u32 start = fake_tick();
    on_wait = [&] {
        // Four ticks after the start is still inside the short wait, which ends after five quiet
        // ticks. The call is running by now, so the reply uses request_seq and not next_seq().
        if (fake_tick() == start + 4) {
            deliver(frame_bytes(MSG_REPLY, link_state().request_seq, {'y'}));
        }
    };
    EXPECT_EQ(transact(REQ_CURDIR, nullptr, 0, test_payload), 1);
    EXPECT_EQ(link_state().error_score, 4);
    EXPECT_EQ(take_sent().size(), 1u);
}

struct QuietCase {
    u32 reply_after; // ticks after the garble notice
    size_t requests_sent;
};

class GarbleQuietTest : public TransactTest, public ::testing::WithParamInterface<QuietCase> {};

TEST_P(GarbleQuietTest, ShortWaitEndsAfterFiveQuietTicks) {
    connect_as(true);
    // Zero means that no notice has been sent yet, so only the first request is answered with one.
    // After that it holds the tick from which reply_after is counted.
    u32 noticed = 0;
    on_wait = [&] {
        for (const SentFrame& f : take_sent()) {
            sent.push_back(f);
            if (f.type == REQ_CURDIR && noticed == 0) {
                deliver(frame_bytes(MSG_GARBLED, 0));
                noticed = fake_tick();
            }
        }
        if (noticed && fake_tick() == noticed + GetParam().reply_after) {
            deliver(frame_bytes(MSG_REPLY, link_state().request_seq, {'q'}));
        }
    };
    EXPECT_EQ(transact(REQ_CURDIR, nullptr, 0, test_payload), 1);
    collect_rest();
    EXPECT_EQ(requests().size(), GetParam().requests_sent);
}

// A reply after 4 ticks comes in time. At 5 the wait is over and the request goes out a second
// time; a reply at 5 or 7 still fits, because both sends carry the same number.
INSTANTIATE_TEST_SUITE_P(Quiet, GarbleQuietTest,
                         ::testing::Values(QuietCase{4, 1}, QuietCase{5, 2}, QuietCase{7, 2}));

TEST_F(TransactTest, NoiseAboveTwentyFourEndsTheRequestEarly) {
    connect_as(true);
    // One notice lifts 22 over the limit, so the call gives up after a single send instead of
    // five.
    link_state().error_score = 22;
    watch_requests([](const SentFrame&) { deliver(frame_bytes(MSG_GARBLED, 0)); });
    EXPECT_EQ(transact(REQ_CURDIR, nullptr, 0, test_payload), -ERR_NO_LINK);
    EXPECT_EQ(sent_at.size(), 1u);
    EXPECT_EQ(link_state().connected, 0);
}

struct SpeedLoweringCase {
    u8 error_score;
    u8 speed_index;
    u8 max_before; // lowered earlier, or the full 3
    u8 max_after;
};

class SpeedLoweringTest : public TransactTest,
                          public ::testing::WithParamInterface<SpeedLoweringCase> {};

// Nobody answers, so the call fails and the connection ends. The loss puts max_speed_index back to
// 3; then a score above 10 lowers it to one below the speed in use. Score 12 at index 2 gives 1,
// whatever the limit was before. At index 0 there is nothing lower, and the limit stays 3.
TEST_P(SpeedLoweringTest, FailureOnAPoorLineLowersTheNextOffer) {
    const SpeedLoweringCase& c = GetParam();
    connect_as(true);
    set_link_speed(c.speed_index);
    link_state().max_speed_index = c.max_before;
    link_state().error_score = c.error_score;
    EXPECT_EQ(transact(REQ_CURDIR, nullptr, 0, test_payload), -ERR_NO_LINK);
    EXPECT_EQ(link_state().max_speed_index, c.max_after);
}

INSTANTIATE_TEST_SUITE_P(Scores, SpeedLoweringTest,
                         ::testing::Values(SpeedLoweringCase{12, 3, 3, 2},
                                           SpeedLoweringCase{11, 2, 3, 1},
                                           SpeedLoweringCase{10, 3, 3, 3}, // strictly above 10
                                           SpeedLoweringCase{12, 0, 3, 3},
                                           // A loss gives the full speed back first: an
                                           // old low never outlives the connection.
                                           SpeedLoweringCase{10, 1, 0, 3},
                                           SpeedLoweringCase{12, 2, 0, 1}));

TEST_F(TransactTest, MatchingReplyLowersTheScore) {
    connect_as(true);
    link_state().error_score = 9;
    deliver(plain_reply(next_seq()));
    EXPECT_EQ(transact(REQ_CURDIR, nullptr, 0, test_payload), 3);
    EXPECT_EQ(link_state().error_score, 8);
}

TEST_F(TransactTest, StopLeftOverFromBeforeDoesNotEndTheRequest) {
    connect_as(true);
    request_stop(); // Esc pressed while nothing ran
    watch_requests([this](const SentFrame& f) {
        // The first two attempts go unanswered, so a stop that was still pending would end the
        // call before this third send.
        if (sent_at.size() == 3) {
            deliver(frame_bytes(MSG_REPLY, f.seq, {'s'}));
        }
    });
    EXPECT_EQ(transact(REQ_CURDIR, nullptr, 0, test_payload), 1);
    EXPECT_EQ(sent_at.size(), 3u);
    EXPECT_EQ(link_state().connected, 1);
}

TEST_F(TransactTest, StopDuringTheWaitEndsTheRequestAtTheNextAttempt) {
    connect_as(true);
    u32 start = fake_tick();
    watch_requests();
    auto watch = on_wait;
    on_wait = [&] {
        watch();
        // The stop comes 10 ticks into the first wait of 90. It is acted on before a second
        // request goes out, and it ends the connection along with the request.
        if (fake_tick() == start + 10) {
            request_stop();
        }
    };
    EXPECT_EQ(transact(REQ_CURDIR, nullptr, 0, test_payload), -ERR_NO_LINK);
    EXPECT_EQ(sent_at.size(), 1u);
    EXPECT_EQ(link_state().connected, 0);
}

TEST_F(TransactTest, StopCountsWhileTheWindowIsBeingClosed) {
    connect_as(true);
    // This stop, too, is asked for before the call, but unlike the one from request_stop it is not
    // dropped when the call starts. The first request still goes out, and the call ends after it.
    request_final_stop();
    watch_requests();
    EXPECT_EQ(transact(REQ_CURDIR, nullptr, 0, test_payload), -ERR_NO_LINK);
    EXPECT_EQ(sent_at.size(), 1u);
}

} // namespace
