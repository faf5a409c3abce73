/*
 * Feeds bytes straight into the frame receiver and checks what each poll gives: 1 for a good
 * frame, 2 for damage, too much noise or a silence inside a frame, 0 when there is nothing to
 * report. The tests build a line from wire_frame and noise, run it through results, then look at
 * the receive state and unpack the payload the last good frame left there. That state, the
 * counters and the extension settings are shared through link_state, so the table-driven tests
 * call SetUp again before each case. Silence is staged with a fake clock, and a seeded fuzz run
 * comes last.
 */
#include "link/engine.h"
#include "link/extension.h"
#include "link/frames.h"
#include "link/ports.h"
#include "link/protocol.h"
#include "platform/clock.h"

#include "harness.h"
#include "link/link_state.h"
#include "platform/platform_state.h"
#include "support/test_payload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// Line noise: none of it is a preamble, trailer or sync byte.
Bytes noise(size_t n) {
    Bytes out(n);
    for (size_t i = 0; i < n; i++) {
        out[i] = u8(0x60 + i % 32);
    }
    return out;
}

// The step of 13 is odd, so the values repeat only after 256 bytes, and a payload stored a few
// bytes out of place cannot compare equal.
Bytes counting(size_t n) {
    Bytes out(n);
    for (size_t i = 0; i < n; i++) {
        out[i] = u8(i * 13 + 1);
    }
    return out;
}

// The tests index into whole frames by these offsets: eight preamble bytes, the sync pair at 8,
// type at 10, sequence at 11, length at 12 with its low byte first, payload from 14, then four CRC
// bytes and one trailer. A frame is its payload plus 19 bytes, so frame_a is 39 long and frame_b
// 22.
class Receiver : public ::testing::Test {
  protected:
    // Tests also call this by hand between cases. It does not touch the extension settings; a test
    // that changes those has to clear them itself.
    void SetUp() override {
        reset_receiver();
        saved_clock = platform_state().clock_source;
        platform_state().clock_source = fake_clock;
        fake_ms = 0;
        link_state().connected = 0;
        link_state().answers_count = 0;
        link_state().garbled_count = 0;
    }
    void TearDown() override { platform_state().clock_source = saved_clock; }

    // Every result the receiver gives while the line delivers the bytes in
    // pieces, each piece polled until the receiver has used it up.
    static std::vector<u8> results(const Bytes& line, size_t piece = RX_BUFFER_SIZE,
                                   u8 (*poll)() = poll_frame) {
        std::vector<u8> out;
        for (size_t at = 0; at < line.size(); at += piece) {
            // The last piece is cut to what is left: 39 bytes in pieces of 7 go as five of 7 and
            // one of 4.
            deliver(line.data() + at, u16(std::min(piece, line.size() - at)));
            // One piece can complete more than one frame, so polling goes on until 0. Stopping at
            // the first result would miss the second of two frames that come back to back.
            while (u8 r = poll()) {
                out.push_back(r);
            }
        }
        return out;
    }

    std::uint64_t (*saved_clock)() = nullptr;
    const Bytes frame_a = wire_frame(0x01, 7, counting(20));
    const Bytes frame_b = wire_frame(0x20, 8, counting(3));
};

using Results = std::vector<u8>;

TEST_F(Receiver, FramesArriveWholeFromAnyPieces) {
    for (size_t n : {size_t(0), size_t(1), size_t(300), size_t(MAX_PAYLOAD)}) {
        Bytes payload = counting(n);
        Bytes line = wire_frame(0x0A, 0x5C, payload);
        // Pieces of one byte put a break at every point of the frame. Pieces of 7 break inside the
        // preamble first, as the sync pair starts at byte 8.
        for (size_t piece : {size_t(1), size_t(7), size_t(RX_BUFFER_SIZE)}) {
            SCOPED_TRACE(testing::Message() << n << " bytes in pieces of " << piece);
            ASSERT_EQ(results(line, piece), Results{1});
            EXPECT_EQ(link_state().rx.frame[0], 0x0A);
            EXPECT_EQ(link_state().rx.frame[1], 0x5C);
            ASSERT_EQ(unpack_payload(test_payload), n);
            EXPECT_TRUE(std::equal(payload.begin(), payload.end(), test_payload));
        }
    }
}

TEST_F(Receiver, LineEventsGiveTheirResults) {
    Bytes bad_payload = frame_a;
    // Byte 20 of the line is payload byte 6, behind 14 bytes of preamble, sync and header. The
    // length stays intact, so the damage shows only in the CRC.
    bad_payload[20] ^= 0x01;
    Bytes bad_crc = frame_a;
    // The CRC fills the four bytes before the trailer, so the third byte from the end lies inside
    // it.
    bad_crc[bad_crc.size() - 3] ^= 0x80;
    // There is no preamble here: the sync pair alone starts a frame. The length bytes 0x05 0x10
    // read as 0x1005, one more than the 4,100 allowed.
    const Bytes oversize = {0xDE, 0xD1, 0x01, 0x00, 0x05, 0x10}; // length 4101
    // These follow 16 noise bytes, so a single one of them counted as noise would be the 17th and
    // give a 2. No 0xDE is followed by 0xD1, so no frame starts either.
    const Bytes dividers = cat({Bytes(20, 0x55), {0x1A, 0xDE, 0x1A, 0xDE}});
    // The noise count gives a 2 and returns to 0 at its 17th byte. In the last case 30 noise bytes
    // give one 2 and leave 13, the start of frame_b clears those 13, and the 17 bytes after it
    // give the second 2.
    const struct {
        const char* name;
        Bytes line;
        Results results;
        u16 garbage_after;
    } cases[] = {
        {"two frames back to back", cat({frame_a, frame_b}), {1, 1}, 0},
        {"16 noise bytes", noise(16), {}, 16},
        {"the 17th noise byte", noise(17), {2}, 0},
        {"the count starts again", noise(34), {2, 2}, 0},
        {"preamble, trailer and 0xDE are not noise", cat({noise(16), dividers}), {}, 16},
        {"a lone sync pair with length above 4100", cat({noise(5), oversize}), {2}, 0},
        {"the hunt resumes behind an oversize length", cat({oversize, frame_a}), {2, 1}, 0},
        {"a frame start clears the noise count", cat({noise(10), frame_a, noise(10)}), {1}, 10},
        {"a damaged payload", bad_payload, {2}, 0},
        {"a damaged CRC", bad_crc, {2}, 0},
        {"a frame among noise", cat({noise(30), frame_b, noise(17)}), {2, 1, 2}, 0},
    };
    for (const auto& c : cases) {
        SetUp();
        EXPECT_EQ(results(c.line), c.results) << c.name;
        EXPECT_EQ(link_state().rx.garbage_count, c.garbage_after) << c.name;
    }
}

TEST_F(Receiver, SilenceEndsAHalfFrame) {
    // The tick count wraps at 65536; intervals are taken across it.
    for (u32 start : {0u, 65530u}) {
        SetUp();
        fake_ms = std::uint64_t(start) * 55;
        // These 25 bytes hold the preamble, the sync pair, the four header bytes and 11 of the 20
        // payload bytes, which leaves the receiver in the middle of a frame.
        Bytes half(frame_a.begin(), frame_a.begin() + 25);
        EXPECT_EQ(results(half), Results{}) << start;
        // Nine ticks of silence are still allowed and the tenth ends the frame. From 65530 the
        // tenth is 65540, which a 16-bit count shows as 4; the difference taken in 16 bits is
        // still 10.
        advance_ticks(9);
        EXPECT_EQ(poll_frame(), 0) << start;
        advance_ticks(1);
        EXPECT_EQ(poll_frame(), 2) << start;
        // The half frame is reported once. After that the receiver hunts again, so frame_b comes
        // in whole.
        EXPECT_EQ(poll_frame(), 0) << start;
        EXPECT_EQ(results(frame_b), Results{1}) << start;
    }
}

TEST_F(Receiver, SilenceWhileHuntingIsNothing) {
    // Five noise bytes stay below the 17 that give a result, and with no frame begun the long
    // pause that follows ends nothing.
    EXPECT_EQ(results(cat({frame_a, noise(5)})), Results{1});
    advance_ticks(100);
    EXPECT_EQ(poll_frame(), 0);
}

TEST_F(Receiver, CountsOnlyWhileNotConnected) {
    const struct {
        u8 connected;
        Bytes line;
        u16 answers, garbled;
    } cases[] = {
        {0, cat({frame_a, noise(17), frame_b}), 2, 1},
        {1, cat({frame_a, noise(17), frame_b}), 0, 0},
    };
    for (const auto& c : cases) {
        SetUp();
        link_state().connected = c.connected;
        // poll_frame_counted passes on the results unchanged and counts them only while connected
        // is 0: the two good frames make 2 answers, and the 17 noise bytes make 1 garbled.
        EXPECT_EQ(results(c.line, RX_BUFFER_SIZE, poll_frame_counted), (Results{1, 2, 1}));
        EXPECT_EQ(link_state().answers_count, c.answers) << int(c.connected);
        EXPECT_EQ(link_state().garbled_count, c.garbled) << int(c.connected);
    }
}

TEST_F(Receiver, InputPendingPassesOverTrailers) {
    const struct {
        const char* name;
        Bytes unread;
        bool pending;
        u16 left;
    } cases[] = {
        {"nothing", {}, false, 0},
        {"trailers only", {0x1A, 0x1A}, false, 0},
        {"a trailer before a preamble", {0x1A, 0x55, 0x1A}, true, 2},
        {"noise", {0x60}, true, 1},
    };
    for (const auto& c : cases) {
        SetUp();
        deliver(c.unread.data(), u16(c.unread.size()));
        // The call itself uses up trailers at the front of the unread bytes. Of 0x1A 0x55 0x1A it
        // drops the first and stops at the preamble byte, so 2 are left and the trailer behind it
        // stays.
        EXPECT_EQ(input_pending(), c.pending) << c.name;
        EXPECT_EQ(link_state().rx.rx_count - link_state().rx.rx_pos, c.left) << c.name;
    }
}

TEST_F(Receiver, InputPendingWhileCollecting) {
    // Twelve bytes end two bytes into the header. All of them are used up, yet input counts as
    // pending, because a frame has been begun.
    EXPECT_EQ(results(Bytes(frame_a.begin(), frame_a.begin() + 12)), Results{});
    EXPECT_TRUE(input_pending());
}

TEST_F(Receiver, UnpacksPlainAndCompressedPayloads) {
    const Bytes a64(64, 0x41);
    const Bytes block = {0x1F, 0x41, 0x01, 0x00, 0x2C, 0x00};
    // With 0x80 set in the type, the payload is a two-byte length and then a compressed block. The
    // size returned comes from the block: a stored length of 0 still gives 64 bytes. A bad block
    // does not spoil the frame, whose CRC fits, so the receiver still gives 1 and only the
    // unpacking yields 0 bytes.
    const struct {
        const char* name;
        u8 type;
        Bytes payload;
        Bytes plain;
    } cases[] = {
        {"plain", 0x05, a64, a64},
        {"compressed", 0x85, cat({{0x40, 0x00}, block}), a64},
        {"stored length not used", 0x85, cat({{0x00, 0x00}, block}), a64},
        {"invalid block", 0x85, {0x40, 0x00, 0x10, 0x41, 0x02, 0x00, 0x00}, {}},
        {"no block", 0x85, {0x40, 0x00}, {}},
        {"shorter than the length field", 0x85, {0x40}, {}},
        {"empty", 0x85, {}, {}},
    };
    for (const auto& c : cases) {
        SetUp();
        ASSERT_EQ(results(wire_frame(c.type, 1, c.payload)), Results{1}) << c.name;
        ASSERT_EQ(unpack_payload(test_payload), c.plain.size()) << c.name;
        EXPECT_TRUE(std::equal(c.plain.begin(), c.plain.end(), test_payload)) << c.name;
        // After unpacking, the type in the receive state reads without 0x80, also where the block
        // was invalid or absent.
        EXPECT_EQ(link_state().rx.frame[0], 0x05) << c.name;
    }
}

TEST_F(Receiver, HalfFrameWaitsForItsPort) {
    EXPECT_EQ(results(Bytes(frame_a.begin(), frame_a.begin() + 30)), Results{});
    // The frame begun on port 0, with 16 of its 20 payload bytes in, is kept while port 1 receives
    // a frame of its own.
    select_port(1);
    EXPECT_EQ(results(frame_b), Results{1});
    EXPECT_EQ(link_state().rx.frame[0], frame_b[10]);
    select_port(0);
    // The clock has not moved, so the half frame is neither finished nor timed out.
    EXPECT_EQ(poll_frame(), 0);
    // The nine bytes left are four of payload, the four of the CRC and the trailer.
    EXPECT_EQ(results(Bytes(frame_a.begin() + 30, frame_a.end())), Results{1});
    EXPECT_EQ(unpack_payload(test_payload), 20);
    EXPECT_TRUE(std::equal(frame_a.begin() + 14, frame_a.end() - 5, test_payload));
}

// A frame may be no longer than the connection carries: 4,100 bytes, but
// for a write and a reply with large blocks in force their block and its
// offset. A longer one is refused from its header on, and never taken.
TEST_F(Receiver, AFrameLongerThanTheConnectionCarriesIsRefused) {
    static u8 large_payload[LARGE_PAYLOAD_BUFFER_SIZE];
    // The limit with large blocks is the block in force plus the four bytes of its offset: 8,192
    // allows 8,196 and refuses 8,197. It holds for writes, compressed ones too, and for replies;
    // reads, errors and echoes keep the classic 4,100.
    const struct {
        const char* name;
        u16 largest_block; // in force; 0 while classic
        u8 type;
        u16 length;
        bool taken;
    } cases[] = {
        {"classic: a write of 4,096 bytes", 0, REQ_WRITE, MAX_PAYLOAD, true},
        {"classic: one byte more", 0, REQ_WRITE, MAX_PAYLOAD + 1, false},
        {"classic: a reply one byte more", 0, MSG_REPLY, MAX_PAYLOAD + 1, false},
        {"large: the largest write", LARGEST_DATA_BLOCK, REQ_WRITE, LARGE_PAYLOAD, true},
        {"large: compressed", LARGEST_DATA_BLOCK, REQ_WRITE | FRAME_COMPRESSED, LARGE_PAYLOAD,
         true},
        {"large: the largest reply", LARGEST_DATA_BLOCK, MSG_REPLY, LARGE_PAYLOAD, true},
        {"large: one byte more", LARGEST_DATA_BLOCK, REQ_WRITE, LARGE_PAYLOAD + 1, false},
        {"large: a reply one byte more", LARGEST_DATA_BLOCK, MSG_REPLY, LARGE_PAYLOAD + 1, false},
        {"large: a read stays classic", LARGEST_DATA_BLOCK, REQ_READ, MAX_PAYLOAD + 1, false},
        {"large: an error stays classic", LARGEST_DATA_BLOCK, MSG_ERROR, MAX_PAYLOAD + 1, false},
        {"large: an echo stays classic", LARGEST_DATA_BLOCK, MSG_ECHO, MAX_PAYLOAD + 1, false},
        {"8 KB in force: its write", 8192, REQ_WRITE, 8196, true},
        {"8 KB in force: one byte more", 8192, REQ_WRITE, 8197, false},
    };
    for (const auto& c : cases) {
        SetUp();
        // Without this a case would inherit the block size of the one before it.
        link_state().extension = Extension{};
        if (c.largest_block != 0) {
            link_state().extension.in_force = 1;
            link_state().extension.features = EXT_LARGE_BLOCKS;
            link_state().extension.largest_block = c.largest_block;
        }
        const Bytes payload = counting(c.length);
        const Results got = results(wire_frame(c.type, 3, payload));
        if (c.taken) {
            EXPECT_EQ(got, Results{1}) << c.name;
            // The compressed case carries counting bytes, not a real block, so only its acceptance
            // is checked.
            if (!(c.type & FRAME_COMPRESSED)) {
                EXPECT_EQ(unpack_payload(large_payload, LARGE_PAYLOAD), c.length) << c.name;
            }
        } else {
            ASSERT_FALSE(got.empty()) << c.name;
            EXPECT_EQ(got.front(), 2) << c.name;
            // The number of 2s is left open, since the bytes behind a refused header are hunted
            // through as noise and can give more of them.
            EXPECT_EQ(std::count(got.begin(), got.end(), 1), 0) << c.name;
        }
    }
    link_state().extension = Extension{};
}

// A payload longer than its destination holds is not taken.
TEST_F(Receiver, APayloadLongerThanItsDestinationIsNotUnpacked) {
    link_state().extension = Extension{};
    link_state().extension.in_force = 1;
    link_state().extension.features = EXT_LARGE_BLOCKS;
    link_state().extension.largest_block = LARGEST_DATA_BLOCK;
    ASSERT_EQ(results(wire_frame(MSG_REPLY, 3, counting(MAX_PAYLOAD + 1))), Results{1});
    // The payload starts with 0x01, so finding 0xEE here afterwards shows that its first byte was
    // not copied.
    test_payload[0] = 0xEE;
    EXPECT_EQ(unpack_payload(test_payload, MAX_PAYLOAD), 0);
    EXPECT_EQ(test_payload[0], 0xEE);
    link_state().extension = Extension{};
}

// One step of a receiver fuzz script; a clean script has only good frames
// and deliveries.
void add_step(Bytes& script, std::mt19937& rng, bool clean) {
    // The top two bits of a step's first byte tell its kind, and the lower bits carry its operand.
    // A clean script draws only the first two kinds.
    switch (rng() % (clean ? 2 : 4)) {
    case 0: {
        // Seven frames in eight are shorter than 200 bytes; the eighth may have any length up to
        // the classic limit.
        u16 n = u16(rng() % 8 ? rng() % 200 : rng() % (MAX_PAYLOAD + 1));
        // The length is split: its high part sits in the low five bits of the first byte and its
        // low byte comes last. The largest, 4,100, is 0x1004, so the high part is at most 0x10 and
        // leaves 0x40 and 0x20 alone.
        script.insert(script.end(),
                      {u8(0x40 | (rng() % 2) << 5 | n >> 8), u8(rng()), u8(rng()), u8(n)});
        u8 fill = u8(rng());
        for (u16 k = 0; k < n; k++) {
            script.push_back(rng() % 4 ? u8(fill + k % 3) : u8(rng()));
        }
        break;
    }
    case 1:
        script.push_back(u8(0x80 | rng() % 64));
        break;
    case 2:
        script.push_back(u8(rng() % 64));
        // The count is taken from the byte just pushed before the loop adds more, as back()
        // changes with each push. Values 0 to 63 stand for 1 to 64 bytes.
        for (int k = 0, n = script.back() + 1; k < n; k++) {
            script.push_back(u8(rng()));
        }
        break;
    default:
        script.push_back(u8(0xC0 | rng() % 64));
        break;
    }
}

// A bounded run of the receiver's fuzz target: scripts of arbitrary bytes,
// and scripts of good frames, noise, pauses and port changes.
TEST_F(Receiver, SurvivesArbitraryLineEvents) {
    // The fixed seed makes each run the same, so the round number in a failure message is enough
    // to find the script again.
    std::mt19937 rng(11);
    for (int round = 0; round < 3000; round++) {
        Bytes script;
        // The rounds take turns: arbitrary bytes, then a clean script, then one with all four
        // kinds of step.
        if (round % 3 == 0) {
            script.resize(rng() % 3000);
            for (u8& b : script) {
                b = u8(rng());
            }
        } else {
            for (int step = 0, steps = 1 + rng() % 12; step < steps; step++) {
                add_step(script, rng, round % 3 == 1);
            }
        }
        ASSERT_TRUE(fuzz_receiver(script.data(), script.size())) << round;
    }
}

} // namespace
