// Large blocks between two computers in one process: in force when both
// offer them, the blocks of a copy grow past 4,096 bytes on a clean fast
// line and arrive whole both ways, shrink on a noisy one, and stay 4,096
// with a classic side.
#include "twin/twin.h"

#include "files/copy.h"
#include "files/operation.h"
#include "link/extension.h"
#include "link/frames.h"
#include "link/protocol.h"
#include "support/copy_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr u32 CONNECT_TICKS = 2000;
constexpr u32 COPY_TICKS = 60000;
constexpr size_t FILE_SIZE = 256 * 1024;

TwinOptions at_rate(u32 baud) {
    TwinOptions options;
    options.max_baud[LEFT] = baud;
    options.max_baud[RIGHT] = baud;
    return options;
}

struct Way {
    const char* name;
    bool fetch; // the left computer reads the right one's file
    bool named; // by real names
};

std::string way_name(const ::testing::TestParamInfo<Way>& info) {
    return info.param.name;
}

// The data blocks of a copy: REQ_WRITE frames the left computer sent, or
// the replies to its REQ_READ frames the right one sent back, by their
// payload lengths in the order they went.
std::vector<u16> block_lengths(const Twin& twin, bool fetch, size_t since) {
    std::vector<u16> lengths;
    std::vector<u8> reads;
    for (size_t i = since; i < twin.wire().size(); ++i) {
        const WireFrame& f = twin.wire()[i];
        const u8 kind = f.type & 0x7F;
        if (!fetch && f.from == LEFT && kind == REQ_WRITE) {
            lengths.push_back(f.length);
        } else if (fetch && f.from == LEFT && kind == REQ_READ) {
            reads.push_back(f.seq);
        } else if (fetch && f.from == RIGHT && kind == MSG_REPLY &&
                   std::find(reads.begin(), reads.end(), f.seq) != reads.end()) {
            lengths.push_back(f.length);
        }
    }
    return lengths;
}

u16 longest(const std::vector<u16>& lengths) {
    return lengths.empty() ? 0 : *std::max_element(lengths.begin(), lengths.end());
}

class LargeBlocks : public ::testing::TestWithParam<Way> {
  protected:
    i16 copy(Twin& twin, const std::vector<u8>& bytes, bool extended = true) {
        write_file(twin.drive(GetParam().fetch ? RIGHT : LEFT) + "/BIG.BIN", bytes);
        const char* root = GetParam().named && extended ? "C:/" : "C:\\";
        return twin.run(
            LEFT,
            [&] {
                const char* names[] = {"BIG.BIN"};
                const u8 attribs[] = {0};
                return copy_names(GetParam().fetch ? 0 : 1, root, names, attribs, nullptr, 1, root,
                                  REPLACE_POLICY_ALL)
                    .outcome;
            },
            COPY_TICKS);
    }
    std::string destination(const Twin& twin) const {
        return twin.drive(GetParam().fetch ? LEFT : RIGHT) + "/BIG.BIN";
    }
};

// Both offer them: 28 KB blocks at 921,600, whole both ways, and never a
// frame longer than the block in force.
TEST_P(LargeBlocks, GoBetweenTwoExtendedSidesAndArriveWhole) {
    Twin twin(at_rate(921600));
    ASSERT_TRUE(twin.run_until([&] { return twin.connected(); }, CONNECT_TICKS));
    for (int side : {LEFT, RIGHT}) {
        EXPECT_TRUE(twin.link(side).extension.features & EXT_LARGE_BLOCKS);
        EXPECT_EQ(twin.link(side).extension.largest_block, LARGEST_DATA_BLOCK);
    }
    const size_t since = twin.wire().size();
    const std::vector<u8> source = random_bytes(FILE_SIZE, 41);
    EXPECT_EQ(copy(twin, source), 0);
    EXPECT_EQ(read_file(destination(twin)), source);
    const std::vector<u16> blocks = block_lengths(twin, GetParam().fetch, since);
    EXPECT_EQ(longest(blocks), LARGE_PAYLOAD);
    EXPECT_LE(blocks.size(), FILE_SIZE / LARGEST_DATA_BLOCK + 1);
    for (const WireFrame& f : twin.wire()) {
        EXPECT_LE(f.length, LARGE_PAYLOAD);
    }
}

// A line that spoils frames: the blocks come down from 28 KB, and the copy
// still arrives whole.
TEST_P(LargeBlocks, ShrinkOnANoisyLine) {
    TwinOptions options = at_rate(921600);
    options.seed = 7;
    Twin twin(options);
    ASSERT_TRUE(twin.run_until([&] { return twin.connected(); }, CONNECT_TICKS));
    twin.set_noise(2e-5);
    const size_t since = twin.wire().size();
    const std::vector<u8> source = random_bytes(4 * FILE_SIZE, 43);
    EXPECT_EQ(copy(twin, source), 0);
    EXPECT_EQ(read_file(destination(twin)), source);
    const std::vector<u16> blocks = block_lengths(twin, GetParam().fetch, since);
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks.front(), LARGE_PAYLOAD);
    EXPECT_LT(blocks.back(), LARGE_PAYLOAD / 2) << "the blocks did not come down";
}

// A side that offers no extension: 4,096 bytes a block, as ever, on either
// side.
TEST_P(LargeBlocks, StayClassicWithAClassicSide) {
    for (int classic_side : {LEFT, RIGHT}) {
        TwinOptions options = at_rate(921600);
        options.classic[classic_side] = true;
        Twin twin(options);
        ASSERT_TRUE(twin.run_until([&] { return twin.connected(); }, CONNECT_TICKS));
        const size_t since = twin.wire().size();
        const std::vector<u8> source = random_bytes(FILE_SIZE, 42);
        EXPECT_EQ(copy(twin, source, false), 0);
        EXPECT_EQ(read_file(destination(twin)), source);
        const std::vector<u16> blocks = block_lengths(twin, GetParam().fetch, since);
        EXPECT_EQ(longest(blocks), MAX_PAYLOAD);
        for (const WireFrame& f : twin.wire()) {
            EXPECT_LE(f.length, MAX_PAYLOAD);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, LargeBlocks,
                         ::testing::Values(Way{"Send", false, false}, Way{"Fetch", true, false},
                                           Way{"NamedSend", false, true},
                                           Way{"NamedFetch", true, true}),
                         way_name);

} // namespace
