// The largest block a copy sends is what the line has allowed on this
// connection: kept from one copy operation to the next, and the largest
// again once the connection has ended.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "files/copy.h"
#include "files/files_state.h"
#include "files/operation.h"
#include "files/service.h"
#include "link/engine.h"
#include "link/extension.h"
#include "link/frames.h"
#include "link/link_state.h"
#include "link/protocol.h"
#include "platform/hooks.h"
#include "platform/platform_state.h"

namespace {

class BlockLimit : public ::testing::Test {
  protected:
    void SetUp() override {
        platform_state().front_hooks = FrontHooks{};
        link_state() = LinkState{};
        finish_service_file(SLOT_OWN, 0);
        finish_service_file(SLOT_PEER, 0);
        files_state() = FilesState{};
        start_file_service();
        link_state().connected = 1;
    }
    void TearDown() override {
        link_state() = LinkState{};
        files_state() = FilesState{};
    }
};

TEST_F(BlockLimit, TheLargestFromTheStart) {
    EXPECT_EQ(files_state().block_limit, 4096);
}

TEST_F(BlockLimit, KeptByTheNextOperationOfTheConnection) {
    files_state().block_limit = 512; // as line trouble on this connection left it
    EXPECT_EQ(copy_names(1, "C:\\SRC", nullptr, nullptr, nullptr, 0, "C:\\DST").outcome, 0);
    EXPECT_EQ(files_state().copying, 0);
    EXPECT_EQ(files_state().block_limit, 512);
}

TEST_F(BlockLimit, TheLargestAgainAfterTheConnectionEnds) {
    files_state().block_limit = 512;
    connection_lost();
    EXPECT_EQ(link_state().connected, 0);
    EXPECT_EQ(files_state().block_limit, 4096);
}

void put_large_blocks_in_force() {
    link_state().extension = Extension{};
    link_state().extension.in_force = 1;
    link_state().extension.features = EXT_LARGE_BLOCKS;
    link_state().extension.largest_block = LARGEST_DATA_BLOCK;
}

// Large blocks double on with the speed, from the largest limit on; a
// connection lost in the middle of the data leaves a quarter of its block
// for the next one's large blocks, and the classic block meanwhile.
TEST_F(BlockLimit, LargeBlocksGrowWithTheSpeedAndALostConnectionLeavesAQuarter) {
    const struct {
        u8 speed_index;
        u16 classic, large;
    } speeds[] = {{2, 2048, 2048},  {3, 4096, 4096},  {4, 4096, 8192},
                  {5, 4096, 16384}, {6, 4096, 28672}, {7, 4096, 28672}};
    for (const auto& c : speeds) {
        link_state().current_speed_index = c.speed_index;
        link_state().extension = Extension{};
        EXPECT_EQ(line_block(), c.classic) << int(c.speed_index);
        put_large_blocks_in_force();
        EXPECT_EQ(line_block(), c.large) << int(c.speed_index);
    }
    EXPECT_EQ(files_state().block_limit, LARGEST_DATA_BLOCK);
    connection_lost();
    note_block_sent(-ERR_NO_LINK, 0, LARGEST_DATA_BLOCK);
    link_state().current_speed_index = 7;
    EXPECT_EQ(line_block(), 4096) << "classic until large blocks are in force again";
    link_state().connected = 1;
    put_large_blocks_in_force();
    EXPECT_EQ(line_block(), LARGEST_DATA_BLOCK / 4);
    // Spoilt attempts halve it as the classic rule does.
    note_block_sent(0, 3, line_block());
    EXPECT_EQ(line_block(), LARGEST_DATA_BLOCK / 8);
}

// A line at 115,200 baud that spoils each byte with a chance: each block's
// frame (its data and 19 bytes of framing) crosses whole or is sent again,
// and what every attempt costs the copy, in bytes of the line, is the frame,
// the exchange around it (its short partner frame and the turn of the line)
// and, for a failed one, the quiet of 5 ticks before it goes again.
struct NoisyLine {
    double error_rate;
    std::mt19937 random{23};
    static constexpr double FRAMING = 19;
    static constexpr double EXCHANGE = 45;
    static constexpr double FAILURE = 5 * 11520 * 0.055;

    // The attempts of one block that failed before it crossed; adds what
    // they cost to line_bytes.
    u16 send(u32 block, double& line_bytes) {
        const double whole = std::pow(1 - error_rate, block + FRAMING);
        std::bernoulli_distribution crosses(whole);
        u16 failed = 0;
        line_bytes += block + FRAMING + EXCHANGE;
        while (!crosses(random)) {
            ++failed;
            line_bytes += FAILURE + block + FRAMING + EXCHANGE;
        }
        return failed;
    }
    // What a byte costs on average in blocks of block bytes.
    double cost_per_byte(u32 block) const {
        const double whole = std::pow(1 - error_rate, block + FRAMING);
        return ((block + FRAMING + EXCHANGE) / whole + (1 / whole - 1) * FAILURE) / block;
    }
};

// Sends bytes over the line in the blocks the copy's rule chooses; what it
// cost in bytes of the line.
double send_through(NoisyLine& line, u32 bytes) {
    double line_bytes = 0;
    for (u32 sent = 0; sent < bytes;) {
        const u16 block = files_state().block_limit;
        note_block_sent(0, line.send(block, line_bytes), block);
        sent += block;
    }
    return line_bytes;
}

class BlocksOnANoisyLine : public BlockLimit, public ::testing::WithParamInterface<double> {
  protected:
    void SetUp() override {
        BlockLimit::SetUp();
        link_state().current_speed_index = 4; // 115,200 baud
    }
};

// Whatever the noise, the blocks the rule settles on carry a megabyte at
// nearly the cost of the best block size for that noise, had it been known.
TEST_P(BlocksOnANoisyLine, CostNearlyWhatTheBestSizeWould) {
    NoisyLine line{GetParam()};
    double best = line.cost_per_byte(LARGEST_BLOCK);
    for (u32 block = 64; block < LARGEST_BLOCK; block *= 2) {
        best = std::min(best, line.cost_per_byte(block));
    }
    const u32 bytes = 1 << 20;
    EXPECT_LT(send_through(line, bytes) / bytes, best * 1.08) << "best " << best;
}

INSTANTIATE_TEST_SUITE_P(ErrorsAByte, BlocksOnANoisyLine,
                         ::testing::Values(0.0, 1e-5, 1e-4, 5e-4, 1e-3));

TEST_F(BlocksOnANoisyLine, ShrinkUnderNoiseAndGrowBackAsTheLineClears) {
    link_state().current_speed_index = 4;
    NoisyLine line{1e-3};
    send_through(line, 256 << 10);
    EXPECT_LE(files_state().block_limit, 256);
    EXPECT_GE(files_state().block_limit, 64);
    line.error_rate = 0;
    send_through(line, 256 << 10);
    EXPECT_EQ(files_state().block_limit, LARGEST_BLOCK);
}

// A clean line keeps the largest blocks from the first on.
TEST_F(BlocksOnANoisyLine, ACleanLineKeepsTheLargest) {
    NoisyLine line{0};
    double line_bytes = 0;
    for (int sent = 0; sent < 64; ++sent) {
        const u16 block = files_state().block_limit;
        note_block_sent(0, line.send(block, line_bytes), block);
        ASSERT_EQ(files_state().block_limit, LARGEST_BLOCK) << sent;
    }
}

} // namespace
