/*
 * Checks the compression of link payloads: what the encoder makes, what the decoder takes or
 * refuses, and when prepare_payload sends a payload compressed. Plain bytes from the helpers at
 * the top go through encode_exact, where an empty block means "send it plain", and blocks go
 * through decode_exact, where 0 means "refused". The LZ4 library and blocks written by hand test
 * the decoder apart from the encoder. Random inputs come from fixed seeds, so a failing round can
 * be run again. The generator's seed, the back-off count and the outgoing pointer and length are
 * in the shared link_state(), so they are set before use.
 */
#include "link/compress.h"
#include "link/engine.h"
#include "link/frames.h"

#include "harness.h"
#include "link/link_state.h"
#include "support/test_payload.h"

#include <gtest/gtest.h>
#include <lz4.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

static Bytes text_bytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// repeated("abcdefgh", 12) gives 96 bytes, with no closing zero.
static Bytes repeated(const std::string& s, int times) {
    std::string all;
    for (int i = 0; i < times; i++) {
        all += s;
    }
    return text_bytes(all);
}

// What the speed test sends: successive values of the link's generator,
// each stored little-endian.
static Bytes speed_test_bytes(u16 seed, int count) {
    // Sets the seed of the link's own generator, so the same seed gives the same bytes whatever
    // ran before. The generator is left moved on.
    link_state().rand_seed = seed;
    Bytes out;
    // Each value gives two bytes, so an odd count comes out one byte short.
    for (int i = 0; i < count / 2; i++) {
        u16 r = rand16();
        out.push_back(u8(r));
        out.push_back(u8(r >> 8));
    }
    return out;
}

// Payloads with something to find: small alphabets, runs and text.
static Bytes compressible_payload(std::mt19937& rng, size_t n) {
    Bytes out(n);
    // 1, 2, 4 and so on up to 256 different values. With 1 all the bytes are zero, and with 256
    // repeats come mainly from the runs and copies below.
    int alphabet = 1 << (rng() % 9);
    size_t i = 0;
    while (i < n) {
        size_t run = 1 + rng() % 40;
        u8 b = u8(rng() % alphabet);
        // A copy needs something to copy from. As i is above 8 here, the remainder by i on the
        // next line cannot divide by zero.
        bool copy_back = i > 8 && rng() % 2;
        size_t from = copy_back ? rng() % i : 0;
        for (size_t k = 0; k < run && i < n; k++, i++) {
            // from lies before the start of the run, so from + k stays behind i and reads bytes
            // already written. It may run into the run itself: starting at 10 from 9 repeats one
            // byte, like an LZ4 match at offset 1. A run that is not copied keeps b for about
            // three bytes in four.
            out[i] = copy_back ? out[from + k] : (rng() % 4 ? b : u8(rng() % alphabet));
        }
    }
    return out;
}

// In 1F 41 01 00 2C 00 the token means one literal and a match length of 15 and more. The match
// goes back 1 and is 4 + 15 + 44 = 63 long, which with the literal makes 64; the last 00 is an
// empty final sequence. The second block has 8 literals and a match of 4 + 15 + 69 = 88 at offset
// 8, together 96.
TEST(CompressBlock, WorkedExamples) {
    const struct {
        const char* name;
        Bytes plain;
        Bytes block;
    } cases[] = {
        {"64 bytes of 0x41", Bytes(64, 0x41), {0x1F, 0x41, 0x01, 0x00, 0x2C, 0x00}},
        {"a to h twelve times",
         repeated("abcdefgh", 12),
         {0x8F, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x08, 0x00, 0x45, 0x00}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode_exact(c.plain), c.block) << c.name;
        Bytes plain;
        EXPECT_EQ(decode_exact(c.block, MAX_PAYLOAD, &plain), c.plain.size()) << c.name;
        EXPECT_EQ(plain, c.plain) << c.name;
    }
}

// An empty result tells the caller that compressing does not pay; it is not a block for an empty
// payload. The speed test's bytes belong here so that the test measures the line and not the
// encoder.
TEST(CompressBlock, GivesUpWithoutRepeatedGroups) {
    Bytes distinct(256);
    for (int i = 0; i < 256; i++) {
        distinct[i] = u8(i);
    }
    const struct {
        const char* name;
        Bytes plain;
    } cases[] = {
        {"empty", {}},
        {"one byte", Bytes(1, 'A')},
        {"four equal bytes", Bytes(4, 'A')},
        {"all byte values once", distinct},
        {"speed test, seed 0", speed_test_bytes(0, 1024)},
        {"speed test, seed 4660", speed_test_bytes(4660, 1024)},
        {"speed test, seed 65535", speed_test_bytes(65535, 1024)},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(encode_exact(c.plain).empty()) << c.name;
    }
}

// A run of one byte is a literal, a match at offset 1 and an empty last
// sequence; the budget keeps 6 bytes clear of the plain length before the
// last one, which first fits at 11 bytes.
TEST(CompressBlock, BudgetDecidesAtTheEdge) {
    // By that form 8, 10 and 11 bytes would all make a block of five: token, literal, two bytes of
    // offset and the last token. It is the budget, then, and not the block's size that turns 8 and
    // 10 away.
    const struct {
        size_t n;
        bool compresses;
    } cases[] = {{5, false}, {8, false}, {10, false}, {11, true}, {12, true}};
    for (const auto& c : cases) {
        Bytes block = encode_exact(Bytes(c.n, 'A'));
        EXPECT_EQ(!block.empty(), c.compresses) << c.n;
        if (!block.empty()) {
            EXPECT_EQ(decode_exact(block, MAX_PAYLOAD), c.n);
        }
    }
}

TEST(CompressBlock, RoundTripsWithinBudget) {
    std::mt19937 rng(1);
    int compressed = 0;
    for (int round = 0; round < 400; round++) {
        Bytes plain = compressible_payload(rng, rng() % (MAX_PAYLOAD + 1));
        Bytes block = encode_exact(plain);
        if (block.empty()) {
            continue;
        }
        compressed++;
        // The 2 stands for the plain length sent ahead of the block, so a compressed payload is at
        // no time longer than the plain one. It also means that plain has at least two bytes, so
        // the size less one below cannot wrap.
        ASSERT_LE(block.size() + 2, plain.size());
        Bytes back;
        ASSERT_EQ(decode_exact(block, MAX_PAYLOAD, &back), plain.size());
        ASSERT_EQ(back, plain);
        // One byte less room than the payload needs is refused whole.
        ASSERT_EQ(decode_exact(block, u16(plain.size() - 1)), 0);
    }
    // Rounds that do not compress are skipped, so this makes sure that most of the 400 did test
    // something.
    EXPECT_GT(compressed, 300);
}

TEST(DecompressBlock, ReadsLz4Blocks) {
    std::mt19937 rng(2);
    // The speed test's bytes hardly compress, so the library stores them mostly as literals, which
    // the link's own encoder would give up on. The decoder has to read such blocks too.
    std::vector<Bytes> inputs = {Bytes(MAX_PAYLOAD, 0), repeated("abcdefgh", 12),
                                 speed_test_bytes(7, MAX_PAYLOAD - 4)};
    for (int i = 0; i < 200; i++) {
        inputs.push_back(compressible_payload(rng, 1 + rng() % MAX_PAYLOAD));
    }
    for (const Bytes& plain : inputs) {
        // With room for the worst case LZ4 cannot run out of space, even where the block is longer
        // than its input.
        std::vector<char> block(LZ4_compressBound(int(plain.size())));
        int k = LZ4_compress_default(reinterpret_cast<const char*>(plain.data()), block.data(),
                                     int(plain.size()), int(block.size()));
        ASSERT_GT(k, 0);
        Bytes back;
        ASSERT_EQ(decode_exact(Bytes(block.begin(), block.begin() + k), MAX_PAYLOAD, &back),
                  plain.size());
        ASSERT_EQ(back, plain);
    }
}

// A literal count of 15 in the token is followed by bytes to add, up to and including the first
// below 255: 15 + 255 + 10 = 280. Exactly 15 therefore still needs a 0 byte. The blocks end after
// their literals, as a last sequence does.
TEST(DecompressBlock, LongLiteralRunsUseLengthBytes) {
    const struct {
        Bytes head; // the token with literal length 15, and its length bytes
        size_t literals;
    } cases[] = {
        {{0xF0, 0}, 15}, {{0xF0, 254}, 269}, {{0xF0, 255, 10}, 280}, {{0xF0, 255, 255, 0}, 525}};
    for (const auto& c : cases) {
        Bytes block = c.head;
        Bytes literals(c.literals);
        for (size_t i = 0; i < literals.size(); i++) {
            // Steps of 7 go through all 256 values before repeating, so a byte copied from the
            // wrong place shows.
            literals[i] = u8(i * 7);
        }
        block.insert(block.end(), literals.begin(), literals.end());
        Bytes plain;
        EXPECT_EQ(decode_exact(block, u16(c.literals), &plain), c.literals);
        EXPECT_EQ(plain, literals);
        EXPECT_EQ(decode_exact(block, u16(c.literals - 1)), 0) << c.literals;
    }
}

TEST(DecompressBlock, InvalidBlocksDecodeToNothing) {
    // Most rows break one rule of the format: an offset must be 1 or more and reach no further
    // back than the output so far, and a block must end with literals, if only with an empty
    // token. Two rows are valid blocks with one byte too little room, such as the 64-byte example
    // with 63.
    const struct {
        const char* name;
        Bytes block;
        u16 capacity;
    } cases[] = {
        {"offset beyond the output", {0x10, 'a', 0x02, 0x00, 0x00}, 100},
        {"literals beyond the room", {0x50, 'a', 'b', 'c', 'd', 'e'}, 4},
        {"match beyond the room", {0x1F, 0x41, 0x01, 0x00, 0x2C, 0x00}, 63},
        {"offset zero", {0x10, 'a', 0x00, 0x00, 0x00}, 100},
        {"empty block", {}, 100},
        {"ends inside literal length bytes", {0xF0, 0xFF}, 1000},
        {"ends inside literals", {0x30, 'a', 'b'}, 100},
        {"ends inside the offset", {0x10, 'a', 0x01}, 100},
        {"ends inside match length bytes", {0x1F, 'a', 0x01, 0x00, 0xFF}, 1000},
        {"ends after a match", {0x10, 'a', 0x01, 0x00}, 100},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_exact(c.block, c.capacity), 0) << c.name;
    }
}

// A bounded run of the codec's fuzz target: damaged and arbitrary blocks
// stay inside both buffers and within the capacity, and every input that
// compresses comes back whole.
TEST(DecompressBlock, SurvivesDamagedBlocks) {
    std::mt19937 rng(3);
    for (int round = 0; round < 20000; round++) {
        Bytes block;
        if (round % 2) {
            block = encode_exact(compressible_payload(rng, 64 + rng() % 2000));
            // The encoder may have given up and left the block empty, and a remainder by its size
            // would then divide by zero.
            for (int k = 0, flips = 1 + rng() % 4; k < flips && !block.empty(); k++) {
                block[rng() % block.size()] = u8(rng());
            }
            // Cuts the block anywhere or makes it up to 7 bytes longer, so that ends inside a
            // sequence and bytes after the last one are both tried.
            block.resize(rng() % (block.size() + 8), u8(rng()));
        } else {
            block.resize(rng() % 64);
            for (u8& b : block) {
                b = u8(rng());
            }
        }
        Bytes input = {u8(rng()), u8(rng())}; // the capacity
        input.insert(input.end(), block.begin(), block.end());
        ASSERT_TRUE(fuzz_codec(input.data(), input.size())) << round;
    }
}

class PreparePayload : public ::testing::Test {
  protected:
    // The count of payloads still to be sent plain outlasts a test, and one left above 0 would
    // keep the next test from compressing.
    void SetUp() override { link_state().compress_backoff = 0; }

    // There is no check of the length: the bytes must fit into test_payload.
    static void load(const Bytes& plain) { std::copy(plain.begin(), plain.end(), test_payload); }
    // Follows the pointer prepare_payload has set, to the caller's buffer or to the compressed
    // copy.
    static Bytes sent() {
        return Bytes(link_state().send_pointer,
                     link_state().send_pointer + link_state().send_length);
    }
};

TEST_F(PreparePayload, LargeRepetitivePayloadGoesCompressed) {
    load(Bytes(64, 0x41));
    EXPECT_EQ(prepare_payload(test_payload, 64), FRAME_COMPRESSED);
    // 40 00 is the plain length 64, low byte first; the worked block for 64 bytes of 0x41 follows.
    EXPECT_EQ(sent(), (Bytes{0x40, 0x00, 0x1F, 0x41, 0x01, 0x00, 0x2C, 0x00}));
    EXPECT_EQ(link_state().compress_backoff, 0);
}

TEST_F(PreparePayload, ShortPayloadsNeitherTryNorCount) {
    // 63 is one byte under the smallest payload that is tried. Both counts must stay as they are:
    // 0 shows that no attempt was counted as failed, and 3 that a short payload does not use up a
    // turn.
    for (u8 backoff : {0, 3}) {
        link_state().compress_backoff = backoff;
        load(Bytes(63, 0x41));
        EXPECT_EQ(prepare_payload(test_payload, 63), 0);
        EXPECT_EQ(link_state().send_pointer, test_payload);
        EXPECT_EQ(link_state().send_length, 63);
        EXPECT_EQ(link_state().compress_backoff, backoff);
    }
}

TEST_F(PreparePayload, UnprofitableAttemptSendsTheNextSevenPlain) {
    load(speed_test_bytes(0x1234, 1024));
    EXPECT_EQ(prepare_payload(test_payload, 1024), 0);
    EXPECT_EQ(link_state().send_pointer, test_payload);
    EXPECT_EQ(link_state().send_length, 1024);
    EXPECT_EQ(link_state().compress_backoff, 7);

    // These bytes do compress, so the count is all that keeps the next seven plain.
    load(Bytes(100, 0x41));
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(prepare_payload(test_payload, 100), 0) << i;
        EXPECT_EQ(link_state().send_length, 100) << i;
        EXPECT_EQ(prepare_payload(test_payload, 10), 0) << i; // small payloads do not count
    }
    EXPECT_EQ(link_state().compress_backoff, 0);
    // Seven large payloads have brought the count to 0, so the eighth is tried again and goes
    // compressed.
    EXPECT_EQ(prepare_payload(test_payload, 100), FRAME_COMPRESSED);
    EXPECT_LT(link_state().send_length, 100);
}
