// Frames from the other computer while looking, testing or connected: the
// hello rules, speed proposals, echoes, pings, goodbyes and file requests.
#include "engine/harness.h"

#include "files/copy.h"
#include "files/files_state.h"
#include "files/service.h"
#include "link/engine.h"
#include "link/frames.h"
#include "link/link_state.h"
#include "link/ports.h"
#include "link/transact.h"
#include "platform/bytes.h"
#include "platform/clock.h"

#include <cmath>
#include <cstring>
#include <random>
#include <string>

namespace {

// Both neighbours, 0x7FFF and 0x8001, fit a u16 without wrapping. The lower one differs from
// 0x8000 in both bytes, so a comparison that swapped the bytes (0xFF7F against 0x0080) or took the
// ids as signed would pick the wrong leader.
constexpr u16 OWN_ID = 0x8000;

// The id goes out low byte first at offsets 6 and 7: 0x7FFF becomes FF 7F. Byte 5 carries the
// highest speed index on offer.
Bytes hello_from(u16 id, u8 kind = 3, u8 top_speed = 3) {
    return {'V', 'R', 'K', 0x01, kind, top_speed, u8(id), u8(id >> 8)};
}

// Reads the id out of the hello the link sends, so a test sees a newly picked id as the other
// computer would.
u16 own_id() {
    return get_u16(link_state().hello + 6);
}

class DispatchTest : public LinkTest {
  protected:
    // The base set-up comes first, then the fixed id is written over the hello. With the last
    // hello stamped now and 14 ticks between hellos, none is due at this tick, so take_sent holds
    // just what a delivered frame caused.
    void SetUp() override {
        LinkTest::SetUp();
        put_u16(link_state().hello + 6, OWN_ID);
        link_state().last_hello_tick = ticks_now();
        link_state().hello_interval = 14;
    }
    // Delivers one frame and lets the link handle it.
    void receive(u8 type, u8 seq, const Bytes& payload) {
        deliver(frame_bytes(type, seq, payload));
        // One step can hold a whole negotiation: when the frame is a hello that makes this side
        // lead, the proposals, echoes and ping run inside this call, with on_wait playing the
        // follower.
        link_step();
    }
};

// One hello and what it should cause: silence with nothing changed, the own hello sent back, a
// proposal as leader, or silence with a new own id.
struct HelloCase {
    const char* name;
    Bytes payload;
    enum { ignored, answered, leads, new_id } outcome;
};

class HelloTest : public DispatchTest, public ::testing::WithParamInterface<HelloCase> {};

TEST_P(HelloTest, HelloIsHandledByItsSignatureAndId) {
    const HelloCase& c = GetParam();
    // Kept from before the frame, since an ignored hello must leave the stored peer hello as it
    // was.
    u8 peer_before[8];
    std::memcpy(peer_before, link_state().peer_hello, 8);
    // With 3 on this side and 2 in the SmallerIdLeads hello, the proposal has to be 2. A build
    // that took its own maximum would send 3.
    link_state().max_speed_index = 3;
    receive(MSG_HELLO, 0, c.payload);
    std::vector<SentFrame> frames = take_sent();
    switch (c.outcome) {
    case HelloCase::ignored:
        EXPECT_TRUE(frames.empty());
        EXPECT_EQ(own_id(), OWN_ID);
        EXPECT_EQ(std::memcmp(link_state().peer_hello, peer_before, 8), 0);
        break;
    // Equal ids cannot settle who leads. This side changes its id and sends nothing in this step.
    case HelloCase::new_id:
        EXPECT_TRUE(frames.empty());
        EXPECT_NE(own_id(), OWN_ID);
        break;
    case HelloCase::answered:
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].type, MSG_HELLO);
        EXPECT_EQ(frames[0].payload, Bytes(link_state().hello, link_state().hello + 8));
        EXPECT_EQ(std::memcmp(link_state().peer_hello, c.payload.data(), 8), 0);
        break;
    case HelloCase::leads:
        // No follower answers here: the proposal goes out three times.
        ASSERT_EQ(frames.size(), 3u);
        EXPECT_EQ(frames[0].type, MSG_SPEED);
        // A proposal is the whole 8-byte hello with the speed index as a ninth byte.
        Bytes proposal(link_state().hello, link_state().hello + 8);
        proposal.push_back(2); // the smaller of the two offers
        EXPECT_EQ(frames[0].payload, proposal);
        // The side keeps its leader role although nobody replied, while connected and the shown
        // test are back at 0.
        EXPECT_EQ(link_state().is_leader, 1);
        EXPECT_EQ(link_state().connected, 0);
        EXPECT_EQ(link_state().speed_test_shown, 0);
        // The waits for a reply moved the clock, so the time to the next hello counts from the end
        // of the failed negotiation and not from its start.
        EXPECT_EQ(link_state().last_hello_tick, ticks_now());
        break;
    }
}

// Takes its bytes by value, so the caller's hello stays as it was; i must lie within them.
Bytes with_byte(Bytes b, size_t i, u8 v) {
    b[i] = v;
    return b;
}

// Bytes 0 and 1 decide whether a hello is recognised, while changes to bytes 2 and 3 still get an
// answer. The short hello has 7 bytes and lacks the high byte of the id, so it has no full id to
// compare.
INSTANTIATE_TEST_SUITE_P(
    Hellos, HelloTest,
    ::testing::Values(HelloCase{"GreaterIdIsAnswered", hello_from(OWN_ID + 1), HelloCase::answered},
                      HelloCase{"SmallerIdLeads", hello_from(OWN_ID - 1, 3, 2), HelloCase::leads},
                      HelloCase{"EqualIdPicksANewId", hello_from(OWN_ID), HelloCase::new_id},
                      HelloCase{"FirstSignatureByteWrong",
                                with_byte(hello_from(OWN_ID + 1), 0, 'W'), HelloCase::ignored},
                      HelloCase{"SecondSignatureByteWrong",
                                with_byte(hello_from(OWN_ID + 1), 1, 'X'), HelloCase::ignored},
                      HelloCase{"ThirdSignatureByteNotCompared",
                                with_byte(hello_from(OWN_ID + 1), 2, 'Z'), HelloCase::answered},
                      HelloCase{"VersionByteNotCompared", with_byte(hello_from(OWN_ID + 1), 3, 9),
                                HelloCase::answered},
                      HelloCase{"ShortHelloIgnored", Bytes{'V', 'R', 'K', 1, 3, 3, 0x01},
                                HelloCase::ignored}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(DispatchTest, HelloWhileConnectedEndsTheConnectionAndIsAnswered) {
    connect_as(false);
    // One frame does both jobs: it drops the connection and is then handled as a hello met while
    // looking, so the answer comes in the same step.
    receive(MSG_HELLO, 0, hello_from(OWN_ID + 1));
    EXPECT_EQ(link_state().connected, 0);
    EXPECT_STREQ(link_text(), "The connection is lost. Looking for the other computer.");
    std::vector<SentFrame> frames = take_sent();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].type, MSG_HELLO);
}

struct ProposalCase {
    const char* name;
    Bytes payload;
    bool accepted;
};

// The proposer has the smaller id, with which a plain hello would make this side lead, yet a
// proposal still makes it follow. Kind 2 is what the connected text later shows as Windows 9x/XP.
Bytes proposal(u8 index) {
    Bytes b = hello_from(OWN_ID - 1, 2, 7);
    b.push_back(index);
    return b;
}

TEST_F(DispatchTest, HelloWhileTestingEndsTheTestAndIsAnswered) {
    // The leader has given the test up and looks again.
    receive(MSG_SPEED, 1, proposal(0));
    // Drops the reply to the proposal, so that the one frame counted below is the answer to the
    // hello.
    take_sent();
    receive(MSG_HELLO, 0, hello_from(OWN_ID + 1));
    EXPECT_EQ(link_state().follower_testing, 0);
    EXPECT_EQ(link_state().speed_test_shown, 0);
    std::vector<SentFrame> frames = take_sent();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].type, MSG_HELLO);
}

class ProposalTest : public DispatchTest, public ::testing::WithParamInterface<ProposalCase> {};

TEST_P(ProposalTest, FollowerAcceptsAProposalWithinTheRateTable) {
    const ProposalCase& c = GetParam();
    // Set beforehand so that the 0 expected below proves that accepting a proposal gives the
    // leader role up.
    link_state().is_leader = 1;
    link_state().max_speed_index = 3;
    receive(MSG_SPEED, 17, c.payload);
    std::vector<SentFrame> frames = take_sent();
    // The early return is also needed for the short case: its payload has 8 bytes, and the checks
    // further down read payload[8].
    if (!c.accepted) {
        EXPECT_TRUE(frames.empty());
        EXPECT_EQ(link_state().follower_testing, 0);
        EXPECT_EQ(link_state().current_speed_index, 0);
        return;
    }
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].type, MSG_REPLY);
    EXPECT_EQ(frames[0].seq, 17);
    EXPECT_EQ(frames[0].payload, Bytes(link_state().hello, link_state().hello + 8));
    // The reply offers this side's own 3, yet index 7 is accepted: the limit for a proposal is the
    // end of the rate table, not this side's maximum.
    EXPECT_EQ(link_state().hello[5], 3);
    EXPECT_EQ(link_state().is_leader, 0);
    EXPECT_EQ(link_state().follower_testing, 1);
    EXPECT_EQ(link_state().current_speed_index, c.payload[8]);
    // The shown value is the index plus one, so that 0 can mean no test: index 2 shows as 3, and a
    // test at index 0 still shows as 1.
    EXPECT_EQ(link_state().speed_test_shown, c.payload[8] + 1);
    EXPECT_EQ(std::memcmp(link_state().peer_hello, c.payload.data(), 8), 0);
}

// Index 7 is the last accepted and 8 the first refused. 255 would pass a check that took the byte
// as signed, and the short payload is a plain hello without the index byte.
INSTANTIATE_TEST_SUITE_P(Proposals, ProposalTest,
                         ::testing::Values(ProposalCase{"Index2", proposal(2), true},
                                           ProposalCase{"Index7", proposal(7), true},
                                           ProposalCase{"Index8Ignored", proposal(8), false},
                                           ProposalCase{"Index255Ignored", proposal(255), false},
                                           ProposalCase{"ShortIgnored", hello_from(OWN_ID - 1),
                                                        false}),
                         [](const auto& c) { return std::string(c.param.name); });

TEST_F(DispatchTest, PingEndsTheFollowersTestAndConnects) {
    receive(MSG_SPEED, 1, proposal(3));
    take_sent();
    // A score left from before must not count against the new connection; starting at 8 makes the
    // reset visible.
    link_state().error_score = 8;
    receive(MSG_PING, 2, {});
    std::vector<SentFrame> frames = take_sent();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].type, MSG_REPLY);
    EXPECT_EQ(frames[0].seq, 2);
    EXPECT_TRUE(frames[0].payload.empty());
    EXPECT_EQ(link_state().connected, 1);
    EXPECT_EQ(link_state().follower_testing, 0);
    EXPECT_EQ(link_state().speed_test_shown, 0);
    EXPECT_EQ(link_state().error_score, 0);
    EXPECT_EQ(link_text(), with_devices("Connected to Windows 9x/XP at 57,600 baud on COM1."));
}

TEST_F(DispatchTest, EchoSendsTheBytesBack) {
    // Bytes that do not compress, as the speed test's.
    std::mt19937 generator(5);
    // The fixed seed gives the same 1,024 bytes in each run. The reply's type is compared whole,
    // without the 0x7F mask used for echoes elsewhere, so its top bit must be clear.
    Bytes test(1024);
    for (u8& b : test) {
        b = u8(generator());
    }
    receive(MSG_ECHO, 5, test);
    std::vector<SentFrame> frames = take_sent();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].seq, 5);
    ASSERT_EQ(frames[0].type, MSG_REPLY);
    EXPECT_EQ(frames[0].payload, test);
}

TEST_F(DispatchTest, GoodbyeEndsTheConnection) {
    connect_as(true);
    // Raised first, so that the fall back to index 0 shows. The next hellos have to cross at
    // 9,600, where the other computer looks.
    set_link_speed(3);
    receive(MSG_GOODBYE, 0, {});
    EXPECT_EQ(link_state().connected, 0);
    EXPECT_EQ(link_state().current_speed_index, 0);
    EXPECT_TRUE(take_sent().empty());
}

TEST_F(DispatchTest, RepliesAndNoticesOutsideATransactionAreIgnored) {
    connect_as(false);
    // The casts give the list one element type, which the loop needs to deduce it. None of these
    // frames may be answered or end the connection.
    for (u8 type : {u8(MSG_REPLY), u8(MSG_ERROR), u8(MSG_GARBLED), u8(0x23), u8(0x7F)}) {
        receive(type, 1, {ERR_FAILED});
        EXPECT_TRUE(take_sent().empty()) << int(type);
        EXPECT_EQ(link_state().connected, 1);
    }
}

// A request sent with an empty payload, whether requests are being refused at the time, and the
// one frame expected back.
struct RequestCase {
    const char* name;
    u8 type;
    bool refusing;
    u8 answer_type;
    Bytes answer;
};

class RequestTest : public DispatchTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(RequestTest, RequestIsServedOrRefused) {
    const RequestCase& c = GetParam();
    connect_as(false);
    std::strcpy(files_state().current_directory, "C:\\WORK");
    files_state().refuse_requests = c.refusing ? 1 : 0;
    receive(c.type, 33, {});
    std::vector<SentFrame> frames = take_sent();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].type, c.answer_type);
    // The answer repeats the request's sequence number, by which the asking side can match the
    // two.
    EXPECT_EQ(frames[0].seq, 33);
    EXPECT_EQ(frames[0].payload, c.answer);
}

// The current directory is told even while requests are refused, with its closing zero: 7
// characters make 8 bytes. Types 17 and 0 get ERR_FAILED, unlike 0x23 and 0x7F in the test above,
// which get silence.
INSTANTIATE_TEST_SUITE_P(
    Requests, RequestTest,
    ::testing::Values(RequestCase{"CurrentDirectory", REQ_CURDIR, false, MSG_REPLY,
                                  Bytes{'C', ':', '\\', 'W', 'O', 'R', 'K', 0}},
                      RequestCase{"CurrentDirectoryWhileCopying", REQ_CURDIR, true, MSG_REPLY,
                                  Bytes{'C', ':', '\\', 'W', 'O', 'R', 'K', 0}},
                      RequestCase{"OpenWhileCopyingIsBusy", REQ_OPEN, true, MSG_ERROR,
                                  Bytes{ERR_BUSY}},
                      RequestCase{"UnknownType17Fails", 17, false, MSG_ERROR, Bytes{ERR_FAILED}},
                      RequestCase{"UnknownType0Fails", 0, false, MSG_ERROR, Bytes{ERR_FAILED}}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(DispatchTest, RequestWhileNotConnectedGetsNoAnswer) {
    receive(REQ_CURDIR, 3, {});
    EXPECT_TRUE(take_sent().empty());
}

// A follower that echoes only at the speeds it can carry.
class NegotiationTest : public DispatchTest {
  protected:
    // The index last proposed; echoes and pings are judged against it, not against the speed the
    // link is really set to.
    u8 testing_index = 0;
    int carries_up_to = 7; // -1: no speed at all
    // Filled together with proposed_at, so equal positions in the two belong to the same proposal.
    std::vector<u8> proposals;
    std::vector<u32> proposed_at;
    u32 last_echo_at = 0;

    void SetUp() override {
        DispatchTest::SetUp();
        // Runs whenever the link waits for input, which lets a single receive carry the
        // negotiation through to its end.
        on_wait = [this] {
            for (const SentFrame& f : take_sent()) {
                if (f.type == MSG_SPEED) {
                    testing_index = f.payload[8];
                    proposals.push_back(testing_index);
                    proposed_at.push_back(fake_tick());
                    deliver(frame_bytes(MSG_REPLY, f.seq, hello_from(OWN_ID - 1, 0, 3)));
                } else if ((f.type & 0x7F) == MSG_ECHO) {
                    last_echo_at = fake_tick();
                    // With carries_up_to at -1 this fails for index 0 too, and so does the ping
                    // check below, so not even 9,600 can connect.
                    if (int(testing_index) <= carries_up_to) {
                        deliver(frame_bytes(MSG_REPLY, f.seq, f.payload));
                    }
                } else if (f.type == MSG_PING && int(testing_index) <= carries_up_to) {
                    deliver(frame_bytes(MSG_REPLY, f.seq));
                }
            }
        };
    }
};

// Both sides offer 3, so 3 is proposed first. Its echoes get no answer, 2 is proposed next and
// passes.
TEST_F(NegotiationTest, LeaderStepsDownToTheFastestSpeedThatPasses) {
    carries_up_to = 2;
    link_state().max_speed_index = 3;
    receive(MSG_HELLO, 0, hello_from(OWN_ID - 1, 0, 3));
    EXPECT_EQ(link_state().connected, 1);
    EXPECT_EQ(link_state().is_leader, 1);
    EXPECT_EQ(link_state().current_speed_index, 2);
    EXPECT_EQ(link_state().max_speed_index, 2); // the failed index is not offered again
    EXPECT_EQ(proposals, (std::vector<u8>{3, 2}));
    ASSERT_EQ(proposed_at.size(), 2u);
    // That is at least 83 ticks. The last 32 outlast the 27 ticks of silence after which the
    // follower modelled in NoisyFollowerTest gives its test up, so such a follower is back at
    // 9,600 to hear the next proposal.
    EXPECT_GE(proposed_at[1] - proposed_at[0], 3u * 17 + 32); // three echo waits, then 32 ticks
    EXPECT_EQ(link_text(), with_devices("Connected to MS-DOS at 38,400 baud on COM1."));
}

// A serve that runs for days must not stay at the speed of one bad hour.
TEST_F(NegotiationTest, ALostConnectionStartsTheNextSearchAtTheTopSpeed) {
    carries_up_to = 1;
    link_state().max_speed_index = 3;
    receive(MSG_HELLO, 0, hello_from(OWN_ID - 1, 0, 3));
    ASSERT_EQ(link_state().connected, 1);
    ASSERT_EQ(link_state().max_speed_index, 1);
    receive(MSG_GOODBYE, 0, {});
    EXPECT_EQ(link_state().connected, 0);
    // Stepping down had lowered the maximum to 1; losing the connection puts it back to what this
    // side offers.
    EXPECT_EQ(link_state().max_speed_index, link_state().offered_speed_index);

    // The line is good again: the next negotiation starts at the top.
    carries_up_to = 7;
    // The list still holds the steps of the first negotiation, which would hide where the second
    // one starts.
    proposals.clear();
    receive(MSG_HELLO, 0, hello_from(OWN_ID - 1, 0, 3));
    EXPECT_EQ(proposals, (std::vector<u8>{3}));
    EXPECT_EQ(link_state().current_speed_index, 3);
}

TEST_F(NegotiationTest, ProposalStartsAtTheSlowerSidesOffer) {
    link_state().max_speed_index = 3;
    receive(MSG_HELLO, 0, hello_from(OWN_ID - 1, 0, 1));
    EXPECT_EQ(proposals, (std::vector<u8>{1}));
    EXPECT_EQ(link_state().current_speed_index, 1);
    EXPECT_EQ(link_state().connected, 1);
}

// At index 0 no lower speed is left, so the unanswered ping ends the negotiation and the link
// looks again, with its full offer restored.
TEST_F(NegotiationTest, FailingEverySpeedReturnsToLookingAt9600) {
    carries_up_to = -1;
    link_state().max_speed_index = 1;
    receive(MSG_HELLO, 0, hello_from(OWN_ID - 1, 0, 3));
    EXPECT_EQ(proposals, (std::vector<u8>{1, 0}));
    EXPECT_EQ(link_state().connected, 0);
    EXPECT_EQ(link_state().current_speed_index, 0);
    EXPECT_EQ(link_state().max_speed_index, link_state().offered_speed_index);
    EXPECT_EQ(link_state().speed_test_shown, 0);
    EXPECT_EQ(link_state().last_hello_tick, ticks_now());
}

// A follower that keeps to the protocol exactly, on a line that garbles
// each byte with the probability noise gives for the leader's speed: a frame
// of n payload bytes crosses whole with (1 - p)^(n + 19). It answers what
// arrives whole, sends a garble notice for what does not (at most one in 5
// ticks), and gives the test up after more than 27 ticks without a whole
// frame.
class NoisyFollowerTest : public DispatchTest {
  protected:
    std::mt19937 random{1};
    // Must be set before negotiate, since crosses calls it for each frame sent while both sides
    // are at the same speed.
    double (*noise)(u8 speed_index) = nullptr;
    u8 testing_index = 0;
    bool testing = false;
    bool connected = false;
    bool timed_out = false;
    u32 last_whole_at = 0;
    u32 last_notice_at = 0;
    std::vector<u8> proposals;
    // Collects what a follower should not be sent in its present state, such as an echo outside a
    // test. It is not cleared between negotiations, so one such frame also fails the seeds that
    // follow.
    std::vector<std::string> foreign_frames;

    // At the leader's speed; a follower back at 9,600 hears nothing of a
    // higher speed.
    bool crosses(size_t payload_size) {
        const u8 speed = link_state().current_speed_index;
        const u8 follower_speed = testing || connected ? testing_index : 0;
        // Different speeds give p = 1, a chance of 0 and so no frame across. At p = 1/1000 an
        // empty frame crosses with 0.999^19, about 0.98, and a 1,024-byte echo with 0.999^1043,
        // about 0.35; at 1/64 the echo is down to some 7 in 100 million.
        const double p = speed == follower_speed ? noise(speed) : 1.0;
        return std::uniform_real_distribution<double>(0, 1)(random) <
               std::pow(1 - p, double(payload_size + 19));
    }
    void answer(u8 type, u8 seq, const Bytes& payload) {
        Bytes frame = frame_bytes(type, seq, payload);
        if (!crosses(payload.size())) {
            // A frame that fails to cross is delivered damaged, not dropped, so the leader meets
            // garbled input as well as silence. XOR with a non-zero value is certain to change the
            // byte.
            frame[frame.size() - 6] ^= 0x5A;
        }
        deliver(frame);
    }
    void follow(const SentFrame& f) {
        if (!crosses(f.payload.size())) {
            // Garbled input is reported during a test and otherwise met with silence. The notice
            // goes through answer and can be garbled itself.
            if (testing && fake_tick() - last_notice_at > 4) {
                answer(MSG_GARBLED, 0, {});
                last_notice_at = fake_tick();
            }
            return;
        }
        // Stamped before the type is looked at, so a proposal that starts a test also starts its
        // 27-tick limit afresh.
        last_whole_at = fake_tick();
        const u8 type = f.type & 0x7F;
        if (type == MSG_SPEED && f.payload.size() == 9 && f.payload[8] <= 7) {
            // The reply has to go before testing_index and testing change: crosses compares the
            // follower's speed with the leader's, which is still the old one. Switched first, the
            // follower would be at 3 against the leader's 0 and the reply would be lost each time.
            answer(MSG_REPLY, f.seq, hello_from(OWN_ID - 1, 0, 3));
            testing_index = f.payload[8];
            testing = true;
            proposals.push_back(testing_index);
        } else if (type == MSG_ECHO && testing) {
            answer(MSG_REPLY, f.seq, f.payload);
        } else if (type == MSG_PING && f.payload.empty()) {
            // Answered in every state; it ends a test.
            answer(MSG_REPLY, f.seq, {});
            // Reads testing before the next line clears it. Once connected the follower stays at
            // testing_index, so a ping repeated after a lost reply is still heard and answered.
            connected = connected || testing;
            testing = false;
        } else {
            foreign_frames.push_back(std::to_string(f.type) + " of " +
                                     std::to_string(f.payload.size()) + " bytes");
        }
    }
    void SetUp() override {
        DispatchTest::SetUp();
        on_wait = [this] {
            for (const SentFrame& f : take_sent()) {
                follow(f);
            }
            // Checked after the frames at hand, so one that has just arrived whole still saves the
            // test. Giving up puts the follower back to index 0 in crosses, where it can hear the
            // next proposal.
            if (testing && fake_tick() - last_whole_at > 27) {
                timed_out = true;
                testing = false;
            }
        };
    }
    // One negotiation from the follower's hello, the follower looking.
    void negotiate(u32 seed) {
        random.seed(seed);
        // These are the follower's own flags; the link's state is reset by the goodbye that the
        // tests send between seeds.
        testing = connected = timed_out = false;
        proposals.clear();
        link_state().max_speed_index = 3;
        // The opening hello is delivered directly, without crosses, so noise cannot lose it.
        receive(MSG_HELLO, 0, hello_from(OWN_ID - 1, 0, 3));
    }
};

// An echo has to cross twice, so only about one in eight comes back whole (0.35 times 0.35). The
// link must tell this from a speed at which practically none does.
double errors_1e3(u8) {
    return 1e-3;
}

// 57,600 garbles a byte in 64, as a cable that cannot carry it does;
// 38,400 and below carry with 1e-3 noise.
double carries_up_to_38400(u8 speed_index) {
    return speed_index == 3 ? 1.0 / 64 : 1e-3;
}

// Above 9,600 nothing crosses; at 9,600 three 1 KB echoes in a row seldom
// would.
double noisy_9600_only(u8 speed_index) {
    return speed_index == 0 ? 1e-3 : 1.0;
}

// What a line does at each speed, and where the link forms on it.
struct NoisyLineCase {
    const char* line;
    double (*noise)(u8 speed_index);
    // The test runs seeds 1 up to this number, and each must give exactly the proposals listed.
    u32 seeds;
    std::vector<u8> proposals;
    u8 speed_index;         // where the link forms, and the highest offered after
    bool follower_gives_up; // the test of a speed above it, as it may
};

class NoisyLineTest : public NoisyFollowerTest,
                      public ::testing::WithParamInterface<NoisyLineCase> {};

// Noise at a speed the line carries keeps the speed; a speed the line
// cannot carry steps down.
TEST_P(NoisyLineTest, TheLinkFormsAtTheFastestSpeedTheLineCarries) {
    const NoisyLineCase& c = GetParam();
    noise = c.noise;
    for (u32 seed = 1; seed <= c.seeds; ++seed) {
        negotiate(seed);
        EXPECT_EQ(link_state().connected, 1) << "seed " << seed;
        EXPECT_EQ(link_state().current_speed_index, c.speed_index) << "seed " << seed;
        EXPECT_EQ(link_state().max_speed_index, c.speed_index) << "seed " << seed;
        EXPECT_EQ(proposals, c.proposals) << "seed " << seed;
        EXPECT_TRUE(connected) << "seed " << seed;
        // The flag permits a time-out without requiring one, since whether the follower runs out
        // of time at the failing speed depends on the seed.
        if (!c.follower_gives_up) {
            EXPECT_FALSE(timed_out) << "seed " << seed;
        }
        // The message is evaluated only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(foreign_frames.empty()) << foreign_frames.front();
        // Returns the link to looking at index 0, where the follower that negotiate resets can
        // hear the next seed's first proposal.
        receive(MSG_GOODBYE, 0, {});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, NoisyLineTest,
    ::testing::Values(NoisyLineCase{"Noisy", errors_1e3, 12, {3}, 3, false},
                      NoisyLineCase{"CarriesUpTo38400", carries_up_to_38400, 6, {3, 2}, 2, true}),
    [](const ::testing::TestParamInfo<NoisyLineCase>& line) { return line.param.line; });

// The hellos have crossed at 9,600: the link forms there, however few
// echoes would come back. (A lost reply to a proposal ends a negotiation
// as ever; the next hello starts another.)
TEST_F(NoisyFollowerTest, At9600TheLinkFormsOnceTheHellosHaveCrossed) {
    noise = noisy_9600_only;
    for (u32 seed = 1; seed <= 6; ++seed) {
        // Up to three tries, as noise may take a proposal or its reply. Seeds such as 10, 11 and
        // 12, then 20, 21 and 22, do not repeat, so each try meets different noise.
        for (u32 round = 0; round < 3 && !link_state().connected; ++round) {
            negotiate(seed * 10 + round);
        }
        EXPECT_EQ(link_state().connected, 1) << "seed " << seed;
        EXPECT_EQ(link_state().current_speed_index, 0) << "seed " << seed;
        // negotiate clears the list, so this is the try that connected: 3, 2 and 1 carry nothing,
        // and 0 is reached last.
        EXPECT_EQ(proposals, (std::vector<u8>{3, 2, 1, 0})) << "seed " << seed;
        EXPECT_TRUE(connected) << "seed " << seed;
        EXPECT_TRUE(foreign_frames.empty()) << foreign_frames.front();
        receive(MSG_GOODBYE, 0, {});
    }
}

// Searches that failed on a noisy line say nothing of the line now: the
// next one starts at the top speed again, and the hellos offer it.
TEST_F(NegotiationTest, ANewSearchAfterFailedOnesStartsAtTheTopSpeed) {
    carries_up_to = -1;
    link_state().max_speed_index = 3;
    for (int search = 0; search < 2; ++search) {
        receive(MSG_HELLO, 0, hello_from(OWN_ID - 1, 0, 3));
        ASSERT_EQ(link_state().connected, 0);
    }
    // The list runs on over both searches. Had the first left its lowered maximum behind, the
    // second would not begin with 3.
    EXPECT_EQ(proposals, (std::vector<u8>{3, 2, 1, 0, 3, 2, 1, 0}));
    // Moves the clock well past the time between hellos, so that the next step has one to send;
    // frames left from the searches are taken away first.
    set_fake_tick(fake_tick() + 100);
    take_sent();
    link_step();
    std::vector<SentFrame> hellos = take_sent();
    ASSERT_FALSE(hellos.empty());
    EXPECT_EQ(hellos[0].type, MSG_HELLO);
    EXPECT_EQ(hellos[0].payload[5], 3) << "the hellos offer the top speed";

    carries_up_to = 7;
    proposals.clear();
    receive(MSG_HELLO, 0, hello_from(OWN_ID - 1, 0, 3));
    EXPECT_EQ(proposals, (std::vector<u8>{3}));
    EXPECT_EQ(link_state().connected, 1);
    EXPECT_EQ(link_state().current_speed_index, 3);
}

} // namespace
