// The compare before sending and the check after the copy between two
// extended sides: the other computer's CRCs come many chunks to a
// REQ_XCRC, both ways; the first chunk that differs decides as ever (the
// resume from it, the identical skip); and a connection without range CRCs
// (a classic side, or a side that does not offer them) checks one chunk a
// REQ_CRC, as before.
#include "twin/twin.h"

#include "files/operation.h"
#include "files/service.h"
#include "link/extension.h"
#include "link/link_state.h"
#include "link/protocol.h"
#include "support/copy_rig.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

constexpr u32 CONNECT_TICKS = 2000;
constexpr u32 COPY_TICKS = 60000;

TwinOptions at_rate(u32 baud) {
    TwinOptions options;
    options.max_baud[LEFT] = baud;
    options.max_baud[RIGHT] = baud;
    return options;
}

// The frames of the left computer's of a type since a frame of the wire.
size_t sent(const Twin& twin, u8 type, size_t since) {
    return frames_of(twin, LEFT, type, since).size();
}

// The file bytes that crossed for the copy since a frame: the left
// computer's writes, or the right computer's replies to its reads.
size_t data_crossed(const Twin& twin, bool fetch, size_t since) {
    size_t total = 0;
    std::vector<u8> reads;
    for (size_t i = since; i < twin.wire().size(); ++i) {
        const WireFrame& f = twin.wire()[i];
        const u8 kind = f.type & 0x7F;
        if (!fetch && f.from == LEFT && kind == REQ_WRITE) {
            total += f.length;
        } else if (fetch && f.from == LEFT && kind == REQ_READ) {
            reads.push_back(f.seq);
        } else if (fetch && f.from == RIGHT && kind == MSG_REPLY) {
            for (u8 seq : reads) {
                total += seq == f.seq ? f.length : 0;
            }
        }
    }
    return total;
}

struct Way {
    const char* name;
    bool fetch; // the left computer copies the right one's file
};

class RangeCrcCopy : public ::testing::TestWithParam<Way> {
  protected:
    int source_side() const { return GetParam().fetch ? RIGHT : LEFT; }
    std::string source_path(const Twin& twin) const {
        return twin.drive(source_side()) + "/BIG.BIN";
    }
    std::string destination(const Twin& twin) const {
        return twin.drive(GetParam().fetch ? LEFT : RIGHT) + "/BIG.BIN";
    }
    // The left computer's copy of BIG.BIN by DOS paths: its report.
    CopyReport copy(Twin& twin) {
        CopyReport report;
        twin.run(
            LEFT,
            [&] {
                const char* names[] = {"BIG.BIN"};
                const u8 attribs[] = {0};
                report = copy_names(GetParam().fetch ? 0 : 1, "C:\\", names, attribs, nullptr, 1,
                                    "C:\\", REPLACE_POLICY_ALL);
                return report.outcome;
            },
            COPY_TICKS);
        return report;
    }
};

// A new file of 1.25 MB: the check after the last block asks its 40
// chunks of the other computer in one request, and no REQ_CRC goes.
TEST_P(RangeCrcCopy, TheCheckAsksEveryChunkInOneRequest) {
    Twin twin(at_rate(921600));
    ASSERT_TRUE(twin.run_until([&] { return twin.connected(); }, CONNECT_TICKS));
    for (int side : {LEFT, RIGHT}) {
        ASSERT_TRUE(twin.link(side).extension.features & EXT_RANGE_CRCS);
    }
    const std::vector<u8> source = random_bytes(40 * COMPARE_CHUNK, 51);
    write_file(source_path(twin), source);
    const size_t since = twin.wire().size();
    EXPECT_EQ(copy(twin).outcome, 0);
    EXPECT_EQ(read_file(destination(twin)), source);
    EXPECT_EQ(sent(twin, REQ_CRC, since), 0u);
    EXPECT_EQ(sent(twin, REQ_XCRC, since), 1u);
}

// A destination that differs from the source in its 25th chunk of 40: the
// compare before sending finds it, and the copy rewrites from there alone.
TEST_P(RangeCrcCopy, AResumeRewritesFromTheFirstChunkThatDiffers) {
    Twin twin(at_rate(921600));
    ASSERT_TRUE(twin.run_until([&] { return twin.connected(); }, CONNECT_TICKS));
    const std::vector<u8> source = random_bytes(40 * COMPARE_CHUNK, 52);
    write_file(source_path(twin), source);
    std::vector<u8> there = source;
    there[25 * COMPARE_CHUNK + 100] ^= 0xFF;
    there[33 * COMPARE_CHUNK] ^= 0xFF;
    write_file(destination(twin), there);
    const size_t since = twin.wire().size();
    const CopyReport report = copy(twin);
    EXPECT_EQ(report.outcome, 0);
    EXPECT_EQ(report.identical, 0);
    EXPECT_EQ(read_file(destination(twin)), source);
    const size_t crossed = data_crossed(twin, GetParam().fetch, since);
    EXPECT_GE(crossed, 15 * COMPARE_CHUNK);
    EXPECT_LT(crossed, 16 * COMPARE_CHUNK) << "what agreed was sent again";
    EXPECT_EQ(sent(twin, REQ_CRC, since), 0u);
    // One for the compare, one for the check.
    EXPECT_EQ(sent(twin, REQ_XCRC, since), 2u);
}

// An identical file of 4.5 MB (144 chunks, more than one request takes)
// is skipped after two requests, and nothing crosses.
TEST_P(RangeCrcCopy, AnIdenticalFileIsSkippedAfterFewRequests) {
    Twin twin(at_rate(921600));
    ASSERT_TRUE(twin.run_until([&] { return twin.connected(); }, CONNECT_TICKS));
    const std::vector<u8> source = random_bytes(144 * COMPARE_CHUNK + 17, 53);
    write_file(source_path(twin), source);
    write_file(destination(twin), source);
    const size_t since = twin.wire().size();
    const CopyReport report = copy(twin);
    EXPECT_EQ(report.outcome, 0);
    EXPECT_EQ(report.identical, 1);
    EXPECT_EQ(data_crossed(twin, GetParam().fetch, since), 0u);
    EXPECT_EQ(sent(twin, REQ_CRC, since), 0u);
    EXPECT_EQ(sent(twin, REQ_XCRC, since), 2u);
}

// Without range CRCs in force, a classic side on either end or a side that
// does not offer them (as an earlier build): one REQ_CRC a chunk, the
// resume from the first difference as ever, and no REQ_XCRC on the wire.
TEST_P(RangeCrcCopy, WithoutTheFeatureEachChunkHasItsRequestCrc) {
    const struct {
        const char* name;
        int classic_side; // -1: neither
    } cases[] = {{"classic left", LEFT}, {"classic right", RIGHT}, {"not offered", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TwinOptions options = at_rate(921600);
        if (c.classic_side >= 0) {
            options.classic[c.classic_side] = true;
        }
        Twin twin(options);
        ASSERT_TRUE(twin.run_until([&] { return twin.connected(); }, CONNECT_TICKS));
        if (c.classic_side < 0) {
            for (int side : {LEFT, RIGHT}) {
                ASSERT_TRUE(twin.link(side).extension.in_force);
                twin.run(side, [] {
                    Extension& ext = link_state().extension;
                    ext.features = u16(ext.features & ~EXT_RANGE_CRCS);
                    return i16(0);
                });
            }
        }
        const std::vector<u8> source = random_bytes(20 * COMPARE_CHUNK, 54);
        write_file(source_path(twin), source);
        std::vector<u8> there = source;
        there[12 * COMPARE_CHUNK + 5] ^= 0xFF;
        write_file(destination(twin), there);
        const size_t since = twin.wire().size();
        EXPECT_EQ(copy(twin).outcome, 0);
        EXPECT_EQ(read_file(destination(twin)), source);
        const size_t crossed = data_crossed(twin, GetParam().fetch, since);
        EXPECT_GE(crossed, 8 * COMPARE_CHUNK);
        EXPECT_LT(crossed, 9 * COMPARE_CHUNK);
        // 13 chunks compared before sending, 20 checked after; in the
        // window, a few more may have gone past the difference.
        if (c.classic_side >= 0) {
            EXPECT_EQ(sent(twin, REQ_CRC, since), 33u);
        } else {
            EXPECT_GE(sent(twin, REQ_CRC, since), 33u);
        }
        for (const WireFrame& f : twin.wire()) {
            EXPECT_NE(f.type & 0x7F, REQ_XCRC);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, RangeCrcCopy,
                         ::testing::Values(Way{"Send", false}, Way{"Fetch", true}),
                         [](const auto& w) { return std::string(w.param.name); });

} // namespace
