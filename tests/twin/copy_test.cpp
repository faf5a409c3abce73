// Copies between two computers in one process: a copy that the cable's
// unplugging interrupts resumes where the files still agree, and the check
// after the last block sends again what the destination lost meanwhile.
#include "twin/twin.h"

#include "files/operation.h"
#include "link/protocol.h"
#include "support/copy_rig.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace {

constexpr u32 CONNECT_TICKS = 2000;
constexpr u32 COPY_TICKS = 20000;
constexpr size_t FILE_SIZE = 96 * 1024;

// The file bytes that the left computer's writes carried since a frame.
size_t bytes_written(const Twin& twin, size_t since = 0) {
    size_t total = 0;
    for (size_t i = since; i < twin.wire().size(); ++i) {
        const WireFrame& f = twin.wire()[i];
        if (f.from == LEFT && (f.type & 0x7F) == REQ_WRITE) {
            total += f.length;
        }
    }
    return total;
}

size_t frames_sent(const Twin& twin, u8 type, size_t since) {
    size_t n = 0;
    for (size_t i = since; i < twin.wire().size(); ++i) {
        n += twin.wire()[i].from == LEFT && (twin.wire()[i].type & 0x7F) == type;
    }
    return n;
}

i16 send_big_file() {
    const char* paths[] = {"C:\\BIG.BIN"};
    return drop_files(paths, 1, "C:\\", REPLACE_POLICY_ALL).outcome;
}

class TwinCopy : public ::testing::Test {
  protected:
    void SetUp() override {
        source = random_bytes(FILE_SIZE, 19);
        write_file(twin.drive(LEFT) + "/BIG.BIN", source);
        ASSERT_TRUE(twin.run_until([&] { return twin.connected(); }, CONNECT_TICKS));
    }
    std::string destination() const { return twin.drive(RIGHT) + "/BIG.BIN"; }
    Twin twin;
    std::vector<u8> source;
};

// The cable is pulled a third of the way through: both sides lose the
// connection, the copy waits for it, and once the cable is back the copy
// compares what arrived by CRC and sends only the rest. What had arrived
// is counted when the cable is pulled: blocks in flight then are lost.
TEST_F(TwinCopy, ResumesAfterAnUnplugWhereTheFilesAgree) {
    twin.start(LEFT, send_big_file);
    ASSERT_TRUE(twin.run_until([&] { return bytes_written(twin) > FILE_SIZE / 3; }, COPY_TICKS));
    const size_t arrived = read_file(destination()).size();
    ASSERT_TRUE(twin.unplug_until_both_lost(LEFT));
    const size_t replugged = twin.wire().size();
    EXPECT_EQ(twin.finish(LEFT, COPY_TICKS), 0);
    EXPECT_EQ(read_file(destination()), source);
    EXPECT_GT(frames_sent(twin, REQ_CRC, replugged) + frames_sent(twin, REQ_XCRC, replugged), 0u);
    // What had arrived is not sent again (but for the block the loss broke).
    EXPECT_GE(arrived, FILE_SIZE / 4);
    EXPECT_LT(bytes_written(twin, replugged), FILE_SIZE - arrived + FILE_SIZE / 16);
}

// Where the destination was changed after its block was written: the
// check after the last block finds it and sends it again.
class TheFinalCheck : public TwinCopy, public ::testing::WithParamInterface<size_t> {};

TEST_P(TheFinalCheck, SendsAgainABlockChangedAfterItWasWritten) {
    const size_t offset = GetParam();
    twin.start(LEFT, send_big_file);
    // Two blocks past the offset have gone: the block holding it has been
    // written and answered.
    ASSERT_TRUE(
        twin.run_until([&] { return bytes_written(twin) > offset + 2 * 4100; }, COPY_TICKS));
    ASSERT_FALSE(twin.command_done(LEFT));
    const int fd = open(destination().c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const u8 spoilt[16] = {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00,
                           0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};
    ASSERT_EQ(pwrite(fd, spoilt, sizeof spoilt, off_t(offset)), ssize_t(sizeof spoilt));
    close(fd);
    EXPECT_EQ(twin.finish(LEFT, COPY_TICKS), 0);
    EXPECT_EQ(read_file(destination()), source);
}

INSTANTIATE_TEST_SUITE_P(Offsets, TheFinalCheck, ::testing::Values(100, 40000));

// The payload lengths of the left computer's writes since a frame: each
// block behind its 4-byte offset.
std::vector<u16> writes_since(const Twin& twin, size_t since) {
    std::vector<u16> lengths;
    for (size_t i = since; i < twin.wire().size(); ++i) {
        const WireFrame& f = twin.wire()[i];
        if (f.from == LEFT && (f.type & 0x7F) == REQ_WRITE) {
            lengths.push_back(f.length);
        }
    }
    return lengths;
}

u16 median(std::vector<u16> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// A line that spoils one byte in a thousand: the copy's blocks shrink to a
// few hundred bytes, which mostly cross whole, and once the line is clean
// the next copy's grow back to the largest.
TEST_F(TwinCopy, BlocksShrinkUnderNoiseAndGrowBackWhenTheLineClears) {
    twin.set_noise(1e-3);
    const size_t noisy_from = twin.wire().size();
    EXPECT_EQ(twin.run(LEFT, send_big_file, COPY_TICKS), 0);
    EXPECT_EQ(read_file(destination()), source);
    std::vector<u16> noisy = writes_since(twin, noisy_from);
    ASSERT_GT(noisy.size(), 8u);
    noisy.erase(noisy.begin(), noisy.begin() + long(noisy.size() / 2));
    EXPECT_LE(median(noisy), 4 + 512);

    twin.set_noise(0);
    const std::vector<u8> more = random_bytes(4 * FILE_SIZE, 20);
    write_file(twin.drive(LEFT) + "/BIG.BIN", more);
    const size_t clean_from = twin.wire().size();
    EXPECT_EQ(twin.run(LEFT, send_big_file, COPY_TICKS), 0);
    EXPECT_EQ(read_file(destination()), more);
    const std::vector<u16> clean = writes_since(twin, clean_from);
    ASSERT_GT(clean.size(), 2u);
    EXPECT_EQ(clean[clean.size() - 2], 4 + 4096) << "the last whole block";
}

// The right computer starts a copy from the left one while the left one's
// copy into it runs: the right computer's copy looks at its own
// destination with its own requests while the left one's destination is
// open there, and must neither close nor replace it. The left copy arrives
// whole; the right one, met as busy while the left one runs, may end busy,
// and arrives whole once it is asked again.
TEST_F(TwinCopy, CopiesCrossingEachOtherKeepTheirOwnFiles) {
    const std::vector<u8> theirs = random_bytes(FILE_SIZE, 23);
    write_file(twin.drive(LEFT) + "/THEIRS.BIN", theirs);
    const auto fetch_theirs = [] {
        const char* names[] = {"THEIRS.BIN"};
        const u8 attrib = ATTR_ARCHIVE;
        return copy_names(0, "C:\\", names, &attrib, nullptr, 1, "C:\\", REPLACE_POLICY_ALL)
            .outcome;
    };
    twin.start(LEFT, send_big_file);
    ASSERT_TRUE(twin.run_until([&] { return bytes_written(twin) > FILE_SIZE / 3; }, COPY_TICKS));
    twin.start(RIGHT, fetch_theirs);
    EXPECT_EQ(twin.finish(LEFT, COPY_TICKS), 0);
    EXPECT_EQ(read_file(destination()), source);
    const i16 right = twin.finish(RIGHT, COPY_TICKS);
    EXPECT_TRUE(right == 0 || right == -ERR_BUSY) << right;
    EXPECT_EQ(twin.run(RIGHT, fetch_theirs, COPY_TICKS), 0);
    EXPECT_EQ(read_file(twin.drive(RIGHT) + "/THEIRS.BIN"), theirs);
}

} // namespace
