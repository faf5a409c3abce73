// Discovery of the extended link against a scripted other computer: a
// classic peer sees the frames it always saw, the hello's bit apart; a
// probe that meets silence, error 1, busy or a malformed answer leaves the
// connection classic and made.
#include "engine/harness.h"

#include "link/engine.h"
#include "link/extension.h"
#include "link/frames.h"
#include "link/link_state.h"
#include "link/ports.h"
#include "link/transact.h"
#include "platform/bytes.h"
#include "platform/clock.h"

#include <cstring>

namespace {

constexpr u16 OWN_ID = 0x8000;
constexpr u16 PEER_ID = OWN_ID - 1;

Bytes hello_from(u16 id, u8 kind) {
    return {'V', 'R', 'K', 0x01, kind, 3, u8(id), u8(id >> 8)};
}

Bytes ext_hello(u8 window = 1, u16 features = EXT_SMALL_FILES, u32 nonce = 0) {
    Bytes b = {'Z',
               'L',
               'X',
               '1',
               EXT_VERSION,
               window,
               u8(features),
               u8(features >> 8),
               0,
               0,
               EXT_SYSTEM_LINUX,
               0,
               u8(nonce),
               u8(nonce >> 8),
               u8(nonce >> 16),
               u8(nonce >> 24)};
    return b;
}

// How the scripted other computer answers a probe.
enum class Probe {
    no_answer,
    error_1,
    busy,
    good,
    good_without_window,
    wrong_nonce,
    short_answer,
    bad_magic,
    window_0,
    small_files_only,
    garbled_once
};

class ExtensionTest : public LinkTest {
  protected:
    Probe answer = Probe::good;
    std::vector<SentFrame> sent;

    void SetUp() override {
        LinkTest::SetUp();
        link_init();
        take_sent();
        put_u16(link_state().hello + 6, OWN_ID);
        link_state().last_hello_tick = ticks_now();
        link_state().hello_interval = 14;
        link_state().max_speed_index = 3;
        // A follower that passes every test and answers the probe as told.
        on_wait = [this] {
            for (const SentFrame& f : take_sent()) {
                sent.push_back(f);
                answer_frame(f);
            }
        };
    }
    void TearDown() override {
        link_state() = LinkState{};
        LinkTest::TearDown();
    }
    void answer_frame(const SentFrame& f) {
        if (f.type == MSG_SPEED) {
            deliver(frame_bytes(MSG_REPLY, f.seq, hello_from(PEER_ID, peer_kind)));
        } else if ((f.type & 0x7F) == MSG_ECHO) {
            deliver(frame_bytes(MSG_REPLY, f.seq, f.payload));
        } else if (f.type == MSG_PING) {
            deliver(frame_bytes(MSG_REPLY, f.seq));
        } else if (f.type == REQ_EXT_HELLO) {
            const u32 nonce = get_u32(f.payload.data() + 12);
            switch (answer) {
            case Probe::no_answer:
                break;
            case Probe::error_1:
                deliver(frame_bytes(MSG_ERROR, f.seq, {ERR_FAILED}));
                break;
            case Probe::busy:
                deliver(frame_bytes(MSG_ERROR, f.seq, {ERR_BUSY}));
                break;
            case Probe::good:
                deliver(frame_bytes(MSG_REPLY, f.seq, ext_hello(4, 0xFFFF, nonce)));
                break;
            case Probe::good_without_window:
                deliver(frame_bytes(MSG_REPLY, f.seq, ext_hello(4, EXT_SMALL_FILES, nonce)));
                break;
            case Probe::wrong_nonce:
                deliver(frame_bytes(MSG_REPLY, f.seq, ext_hello(1, EXT_SMALL_FILES, nonce + 1)));
                break;
            case Probe::short_answer: {
                Bytes b = ext_hello(1, EXT_SMALL_FILES, nonce);
                b.pop_back();
                deliver(frame_bytes(MSG_REPLY, f.seq, b));
                break;
            }
            case Probe::bad_magic: {
                Bytes b = ext_hello(1, EXT_SMALL_FILES, nonce);
                b[3] = '2';
                deliver(frame_bytes(MSG_REPLY, f.seq, b));
                break;
            }
            case Probe::window_0:
                deliver(frame_bytes(MSG_REPLY, f.seq, ext_hello(0, EXT_SMALL_FILES, nonce)));
                break;
            case Probe::small_files_only:
                deliver(frame_bytes(MSG_REPLY, f.seq, ext_hello(1, EXT_SMALL_FILES, nonce)));
                break;
            case Probe::garbled_once:
                // The line spoilt the probe: the follower tells so, and
                // answers the one sent again.
                deliver(frame_bytes(MSG_GARBLED, 0));
                answer = Probe::good;
                break;
            }
        }
    }
    // Leads a connection with a follower whose link_state().hello has this kind byte.
    void lead(u8 kind) {
        peer_kind = kind;
        deliver(frame_bytes(MSG_HELLO, 0, hello_from(PEER_ID, kind)));
        link_step();
    }
    std::vector<u8> types_sent() const {
        std::vector<u8> types;
        for (const SentFrame& f : sent) {
            types.push_back(u8(f.type & 0x7F));
        }
        return types;
    }
    u8 peer_kind = 1;
};

TEST_F(ExtensionTest, TheHelloCarriesTheBitBesideTheKindThatClassicPeersRead) {
    EXPECT_EQ(link_state().hello[4], link_state().local_os_kind | KIND_EXTENDED);
    EXPECT_EQ(link_state().hello[4] & 3, 1);
    EXPECT_EQ(std::memcmp(link_state().hello, "VRK\x01", 4), 0);
    link_state().classic_forced = 1;
    link_init();
    EXPECT_EQ(link_state().hello[4], link_state().local_os_kind);
}

// Against a classic follower the leader sends what it always sent: the
// proposal, the echo that came back whole and the ping, and no probe.
TEST_F(ExtensionTest, AClassicFollowerIsNeverProbed) {
    lead(1);
    ASSERT_EQ(link_state().connected, 1);
    EXPECT_EQ(types_sent(), (std::vector<u8>{MSG_SPEED, MSG_ECHO, MSG_PING}));
    // The proposal carries the link_state().hello, whose only change is the bit.
    Bytes classic_hello = {
        'V', 'R', 'K', 0x01, link_state().local_os_kind, 3, u8(OWN_ID), u8(OWN_ID >> 8)};
    Bytes proposal(sent[0].payload.begin(), sent[0].payload.begin() + 8);
    proposal[4] = u8(proposal[4] ^ KIND_EXTENDED);
    EXPECT_EQ(proposal, classic_hello);
    EXPECT_FALSE(link_state().extension.in_force);
    EXPECT_EQ(link_text(), with_devices("Connected to Windows 3.1 at 57,600 baud on COM1."));
}

TEST_F(ExtensionTest, ABitFromTheFollowerBringsOneProbeAndAGoodAnswerPutsItInForce) {
    lead(1 | KIND_EXTENDED);
    ASSERT_EQ(link_state().connected, 1);
    EXPECT_EQ(types_sent(), (std::vector<u8>{MSG_SPEED, MSG_ECHO, MSG_PING, REQ_EXT_HELLO}));
    const Bytes& probe = sent.back().payload;
    ASSERT_EQ(probe.size(), EXT_HELLO_SIZE);
    EXPECT_EQ(std::memcmp(probe.data(), "ZLX1", 4), 0);
    const Extension& ext = link_state().extension;
    EXPECT_TRUE(ext.in_force);
    // What both offer: the follower offered every feature and a window of 4.
    EXPECT_EQ(ext.features, EXT_FEATURES_OFFERED);
    EXPECT_EQ(ext.window, 4);
    EXPECT_EQ(probe[5], EXT_WINDOW);
    EXPECT_EQ(get_u16(probe.data() + 6) & EXT_REQUEST_WINDOW, EXT_REQUEST_WINDOW);
    EXPECT_TRUE(extension_has(EXT_SMALL_FILES));
    EXPECT_TRUE(extension_has(EXT_REQUEST_WINDOW));
    EXPECT_EQ(link_text(),
              with_devices("Connected to Linux at 57,600 baud on COM1, extended link."));
}

// Line noise is no sign of a classic peer: the probe it spoilt goes once
// more, and the answer puts the extension in force.
TEST_F(ExtensionTest, AProbeTheLineSpoiltIsSentOnceMore) {
    answer = Probe::garbled_once;
    lead(1 | KIND_EXTENDED);
    ASSERT_EQ(link_state().connected, 1);
    EXPECT_EQ(types_sent(),
              (std::vector<u8>{MSG_SPEED, MSG_ECHO, MSG_PING, REQ_EXT_HELLO, REQ_EXT_HELLO}));
    EXPECT_EQ(sent[3].seq, sent[4].seq);
    EXPECT_TRUE(link_state().extension.in_force);
    EXPECT_EQ(link_text(),
              with_devices("Connected to Linux at 57,600 baud on COM1, extended link."));
}

// Names are offered with the longest extended path, and are in force only
// when the other computer offers them too.
TEST_F(ExtensionTest, NamesAreInForceOnlyWhenBothOfferThem) {
    lead(1 | KIND_EXTENDED);
    const Bytes& probe = sent.back().payload;
    ASSERT_EQ(probe.size(), EXT_HELLO_SIZE);
    EXPECT_EQ(get_u16(probe.data() + 6) & EXT_NAMES, EXT_NAMES);
    EXPECT_EQ(get_u16(probe.data() + 8), 1023);
    EXPECT_TRUE(extension_has(EXT_NAMES));
    connection_lost();
    sent.clear();
    answer = Probe::small_files_only;
    lead(1 | KIND_EXTENDED);
    ASSERT_TRUE(link_state().extension.in_force);
    EXPECT_TRUE(extension_has(EXT_SMALL_FILES));
    EXPECT_FALSE(extension_has(EXT_NAMES));
}

// --dos-names, or "DosNames=1": names are left out of this side's offer,
// so they are not in force whatever the other side offers; the rest is.
struct DosNamesCase {
    const char* name;
    u8 LinkState::*source;
};

class DosNamesOffer : public ExtensionTest, public ::testing::WithParamInterface<DosNamesCase> {};

TEST_P(DosNamesOffer, TheLeaderLeavesNamesOutAndKeepsTheRest) {
    link_state().*GetParam().source = 1;
    lead(1 | KIND_EXTENDED);
    const Bytes& probe = sent.back().payload;
    ASSERT_EQ(probe.size(), EXT_HELLO_SIZE);
    EXPECT_EQ(get_u16(probe.data() + 6), EXT_FEATURES_OFFERED & ~EXT_NAMES);
    // The follower offered every feature.
    ASSERT_TRUE(link_state().extension.in_force);
    EXPECT_FALSE(extension_has(EXT_NAMES));
    EXPECT_TRUE(extension_has(EXT_SMALL_FILES));
    EXPECT_TRUE(extension_has(EXT_REQUEST_WINDOW));
    EXPECT_EQ(link_state().extension.window, 4);
    EXPECT_EQ(link_text(), with_devices("Connected to Linux at 57,600 baud on COM1, extended link "
                                        "with DOS names."));
}

INSTANTIATE_TEST_SUITE_P(Sources, DosNamesOffer,
                         ::testing::Values(DosNamesCase{"Option", &LinkState::dos_names_forced},
                                           DosNamesCase{"Setting", &LinkState::dos_names_setting}),
                         [](const auto& c) { return std::string(c.param.name); });

// A window offered without the window's feature bit is no window: one
// request at a time, the rest of the extension in force.
TEST_F(ExtensionTest, AWindowWithoutItsBitLeavesOneRequestAtATime) {
    answer = Probe::good_without_window;
    lead(1 | KIND_EXTENDED);
    const Extension& ext = link_state().extension;
    ASSERT_TRUE(ext.in_force);
    EXPECT_TRUE(extension_has(EXT_SMALL_FILES));
    EXPECT_FALSE(extension_has(EXT_REQUEST_WINDOW));
    EXPECT_EQ(ext.window, 1);
}

// Large blocks: this side offers the bit and 7 units of 4 KiB in byte 11;
// in force is the smaller offer while both set the bit, else 4,096, and
// an offer of 0 units counts as one.
TEST_F(ExtensionTest, LargeBlocksAreTheSmallerOfTwoOffers) {
    u8 own[EXT_HELLO_SIZE];
    put_ext_hello(own, 0);
    EXPECT_EQ(get_u16(own + 6) & EXT_LARGE_BLOCKS, EXT_LARGE_BLOCKS);
    EXPECT_EQ(own[11], 7);
    const struct {
        u16 features;
        u8 units;
        u16 largest;
    } cases[] = {
        {EXT_LARGE_BLOCKS, 7, 28672},  {EXT_LARGE_BLOCKS, 2, 8192},
        {EXT_LARGE_BLOCKS, 1, 4096},   {EXT_LARGE_BLOCKS, 0, 4096},
        {EXT_LARGE_BLOCKS, 15, 28672}, {EXT_LARGE_BLOCKS, 255, 28672},
        {EXT_NAMES, 7, 4096},          {0, 0, 4096},
    };
    for (const auto& c : cases) {
        Bytes other = ext_hello(4, c.features);
        other[11] = c.units;
        ASSERT_TRUE(accept_ext_hello(other.data(), u16(other.size()), false, 0))
            << c.features << " " << int(c.units);
        EXPECT_EQ(largest_block(), c.largest) << c.features << " " << int(c.units);
        EXPECT_EQ(payload_limit(REQ_WRITE), c.largest + 4);
        EXPECT_EQ(payload_limit(MSG_REPLY), c.largest + 4);
        EXPECT_EQ(payload_limit(REQ_CRC), MAX_PAYLOAD);
    }
    end_extension();
    EXPECT_EQ(largest_block(), 4096);
    EXPECT_EQ(payload_limit(REQ_WRITE), MAX_PAYLOAD);
}

struct DoubtCase {
    const char* name;
    Probe answer;
};

class ProbeDoubt : public ExtensionTest, public ::testing::WithParamInterface<DoubtCase> {};

TEST_P(ProbeDoubt, LeavesTheConnectionClassicAndMade) {
    answer = GetParam().answer;
    lead(1 | KIND_EXTENDED);
    EXPECT_EQ(link_state().connected, 1);
    EXPECT_FALSE(link_state().extension.in_force);
    EXPECT_FALSE(extension_has(EXT_SMALL_FILES));
    EXPECT_EQ(link_text(), with_devices("Connected to Windows 3.1 at 57,600 baud on COM1."));
    // An answer is never asked again; silence, which line noise can make,
    // once.
    int probes = 0;
    for (u8 t : types_sent()) {
        probes += t == REQ_EXT_HELLO;
    }
    EXPECT_EQ(probes, GetParam().answer == Probe::no_answer ? 2 : 1);
    // The connection goes on: a request after it is answered as ever.
    sent.clear();
    answer = Probe::good;
    EXPECT_EQ(transact(MSG_PING, nullptr, 0, nullptr), 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, ProbeDoubt,
                         ::testing::Values(DoubtCase{"Silence", Probe::no_answer},
                                           DoubtCase{"Error1", Probe::error_1},
                                           DoubtCase{"Busy", Probe::busy},
                                           DoubtCase{"WrongNonce", Probe::wrong_nonce},
                                           DoubtCase{"ShortAnswer", Probe::short_answer},
                                           DoubtCase{"BadMagic", Probe::bad_magic},
                                           DoubtCase{"Window0", Probe::window_0}),
                         [](const auto& c) { return std::string(c.param.name); });

// The follower side: a leader whose proposal carries the bit is waited for
// with the status until its probe comes.
class FollowerTest : public ExtensionTest {
  protected:
    void follow(u8 leader_kind) {
        on_wait = nullptr;
        Bytes proposal = hello_from(OWN_ID + 1, leader_kind);
        proposal.push_back(3);
        deliver(frame_bytes(MSG_SPEED, 1, proposal));
        link_step();
        deliver(frame_bytes(MSG_PING, 2));
        link_step();
        take_sent();
    }
};

TEST_F(FollowerTest, AnswersTheProbeAndThenTellsThatItIsConnected) {
    follow(1 | KIND_EXTENDED);
    ASSERT_EQ(link_state().connected, 1);
    EXPECT_TRUE(link_state().extension.awaiting_probe);
    EXPECT_NE(link_text(),
              with_devices("Connected to Linux at 57,600 baud on COM1, extended link."));
    deliver(frame_bytes(REQ_EXT_HELLO, 3, ext_hello(2, EXT_FEATURES_OFFERED, 0x12345678)));
    link_step();
    std::vector<SentFrame> frames = take_sent();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].type, MSG_REPLY);
    EXPECT_EQ(frames[0].seq, 3);
    ASSERT_EQ(frames[0].payload.size(), EXT_HELLO_SIZE);
    EXPECT_EQ(get_u32(frames[0].payload.data() + 12), 0x12345678u);
    EXPECT_TRUE(link_state().extension.in_force);
    EXPECT_FALSE(link_state().extension.awaiting_probe);
    EXPECT_EQ(link_text(),
              with_devices("Connected to Linux at 57,600 baud on COM1, extended link."));
}

TEST_F(FollowerTest, WithDosNamesItsAnswerLeavesNamesOut) {
    link_state().dos_names_forced = 1;
    follow(1 | KIND_EXTENDED);
    deliver(frame_bytes(REQ_EXT_HELLO, 3, ext_hello(8, EXT_FEATURES_OFFERED, 7)));
    link_step();
    std::vector<SentFrame> frames = take_sent();
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].payload.size(), EXT_HELLO_SIZE);
    EXPECT_EQ(get_u16(frames[0].payload.data() + 6), EXT_FEATURES_OFFERED & ~EXT_NAMES);
    ASSERT_TRUE(link_state().extension.in_force);
    EXPECT_FALSE(extension_has(EXT_NAMES));
    EXPECT_TRUE(extension_has(EXT_SMALL_FILES));
    EXPECT_EQ(link_state().extension.window, EXT_WINDOW);
    EXPECT_EQ(link_text(), with_devices("Connected to Linux at 57,600 baud on COM1, extended link "
                                        "with DOS names."));
    // Both are set by the bit in the hello, as ever.
    EXPECT_EQ(link_state().hello[4], link_state().local_os_kind | KIND_EXTENDED);
}

TEST_F(FollowerTest, ARequestInPlaceOfTheProbeMeansClassic) {
    follow(1 | KIND_EXTENDED);
    deliver(frame_bytes(REQ_CURDIR, 3));
    link_step();
    EXPECT_FALSE(link_state().extension.in_force);
    EXPECT_FALSE(link_state().extension.awaiting_probe);
    EXPECT_EQ(link_text(), with_devices("Connected to Windows 3.1 at 57,600 baud on COM1."));
    std::vector<SentFrame> frames = take_sent();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].type, MSG_REPLY);
}

TEST_F(FollowerTest, SilenceAfterTheTestMeansClassic) {
    follow(1 | KIND_EXTENDED);
    const u32 start = fake_tick();
    while (link_state().extension.awaiting_probe && fake_tick() - start < 200) {
        link_step();
        wait_for_input();
    }
    EXPECT_FALSE(link_state().extension.awaiting_probe);
    EXPECT_EQ(link_state().connected, 1);
    EXPECT_EQ(link_text(), with_devices("Connected to Windows 3.1 at 57,600 baud on COM1."));
}

// A classic leader, or this side with --classic: the probe, if one came,
// is an unknown request, answered with error 1 as a classic peer answers it.
TEST_F(FollowerTest, WithoutBothBitsAProbeGetsError1) {
    follow(1);
    EXPECT_FALSE(link_state().extension.awaiting_probe);
    EXPECT_EQ(link_text(), with_devices("Connected to Windows 3.1 at 57,600 baud on COM1."));
    deliver(frame_bytes(REQ_EXT_HELLO, 3, ext_hello()));
    link_step();
    std::vector<SentFrame> frames = take_sent();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].type, MSG_ERROR);
    EXPECT_EQ(frames[0].payload, Bytes{ERR_FAILED});
    EXPECT_FALSE(link_state().extension.in_force);
}

TEST_F(FollowerTest, AMalformedProbeGetsError1AndTheConnectionStaysClassic) {
    follow(1 | KIND_EXTENDED);
    Bytes probe = ext_hello();
    probe[0] = 'X';
    deliver(frame_bytes(REQ_EXT_HELLO, 3, probe));
    link_step();
    std::vector<SentFrame> frames = take_sent();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].type, MSG_ERROR);
    EXPECT_FALSE(link_state().extension.in_force);
    EXPECT_EQ(link_state().connected, 1);
    EXPECT_EQ(link_text(), with_devices("Connected to Windows 3.1 at 57,600 baud on COM1."));
}

TEST_F(ExtensionTest, ALostConnectionEndsTheExtension) {
    lead(1 | KIND_EXTENDED);
    ASSERT_TRUE(link_state().extension.in_force);
    deliver(frame_bytes(MSG_GOODBYE, 0));
    link_step();
    EXPECT_EQ(link_state().connected, 0);
    EXPECT_FALSE(link_state().extension.in_force);
}

} // namespace
