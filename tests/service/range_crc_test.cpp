// REQ_XCRC: the CRCs of consecutive ranges of the requesting side's open
// file, each range taken as REQ_CRC takes one; refused while range CRCs are
// not in force from the other computer, and for a request whose lengths do
// not add up or would read more than a few MB.
#include "service_fixture.h"

#include "link/extension.h"

#include <string>
#include <vector>

namespace {

// A request's fields.
struct Ranges {
    u32 offset;
    u32 total; // the bytes of all the ranges
    u32 range;
    u16 count;
};

class RangeCrcs : public ServiceTest {
  protected:
    void SetUp() override {
        ServiceTest::SetUp();
        link_state().extension.in_force = 1;
        link_state().extension.features = EXT_RANGE_CRCS;
    }

    static i16 ask(const Ranges& r, bool peer = true, u16 length = XCRC_REQUEST_SIZE) {
        put_u32(test_payload, r.offset);
        put_u32(test_payload + 4, r.total);
        put_u32(test_payload + 8, r.range);
        put_u16(test_payload + 12, r.count);
        return serve_request(REQ_XCRC, test_payload, length, peer);
    }

    // REQ_CRC's answer for one range: its CRC, or nothing when it fails.
    static std::vector<u32> classic_crcs(u32 offset, u32 total, u32 range, bool peer = true) {
        std::vector<u32> crcs;
        for (u32 at = 0; at < total; at += range) {
            const u32 n = total - at < range ? total - at : range;
            u32 crc = 0;
            if (crc_range(offset + at, u16(n), &crc, peer) != 4) {
                break;
            }
            crcs.push_back(crc);
        }
        return crcs;
    }

    static std::vector<u32> reply_crcs(i16 length) {
        std::vector<u32> crcs;
        for (i16 i = 0; i + 4 <= length; i += 4) {
            crcs.push_back(get_u32(test_payload + i));
        }
        return crcs;
    }
};

constexpr u32 SIZE = 5 * COMPARE_CHUNK + 1000;

// Ranges within the file, across its end and past it: each CRC is REQ_CRC's
// for that range, and the reply stops at the first range REQ_CRC refuses
// (a range wholly past the end, or one that runs past it), which alone is
// error 1.
TEST_F(RangeCrcs, EachRangeIsAnsweredAsRequestCrcAnswersIt) {
    const std::string bytes = pattern_bytes(SIZE);
    make_file("DATA.BIN", bytes);
    ASSERT_EQ(open_file("C:\\DATA.BIN"), 9);
    const struct {
        const char* name;
        Ranges asked;
        u16 answered; // CRCs in the reply; 0 for error 1
    } cases[] = {
        {"one range at the start", {0, COMPARE_CHUNK, COMPARE_CHUNK, 1}, 1},
        {"the whole file, a short last range", {0, SIZE, COMPARE_CHUNK, 6}, 6},
        {"from the middle to the end",
         {2 * COMPARE_CHUNK, SIZE - 2 * COMPARE_CHUNK, COMPARE_CHUNK, 4},
         4},
        {"small ranges at an odd offset", {7, 4000, 333, 13}, 13},
        {"the last range runs past the end",
         {4 * COMPARE_CHUNK, 2 * COMPARE_CHUNK, COMPARE_CHUNK, 2},
         1},
        {"ranges wholly past the end after good ones",
         {3 * COMPARE_CHUNK, 5 * COMPARE_CHUNK, COMPARE_CHUNK, 5},
         2},
        {"the first range past the end", {SIZE, 100, 100, 1}, 0},
        {"the first range runs past the end", {SIZE - 10, 11, 11, 1}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Ranges& a = c.asked;
        const std::vector<u32> expected = classic_crcs(a.offset, a.total, a.range);
        ASSERT_EQ(expected.size(), c.answered);
        const i16 result = ask(a);
        if (c.answered == 0) {
            EXPECT_EQ(result, -ERR_FAILED);
            continue;
        }
        ASSERT_EQ(result, 4 * c.answered);
        EXPECT_EQ(reply_crcs(result), expected);
        EXPECT_EQ(reply_crcs(result).front(),
                  crc_of(bytes, a.offset, a.range < a.total ? a.range : a.total));
    }
    EXPECT_EQ(peer_file().mode, 1) << "the file stays open for the requests that follow";
}

// Requests whose fields do not hold together, or that would read more than
// one request may, are error 1, however the file stands.
TEST_F(RangeCrcs, RequestsThatDoNotAddUpAreRefused) {
    make_file("DATA.BIN", pattern_bytes(SIZE));
    ASSERT_EQ(open_file("C:\\DATA.BIN"), 9);
    const struct {
        const char* name;
        Ranges asked;
        u16 length;
    } cases[] = {
        {"count 0", {0, COMPARE_CHUNK, COMPARE_CHUNK, 0}, XCRC_REQUEST_SIZE},
        {"count 0, nothing asked", {0, 0, COMPARE_CHUNK, 0}, XCRC_REQUEST_SIZE},
        {"count past the most", {0, 129 * 100, 100, 129}, XCRC_REQUEST_SIZE},
        {"more bytes than the most",
         {0, XCRC_MOST_BYTES + 1, XCRC_MOST_BYTES / 64, 65},
         XCRC_REQUEST_SIZE},
        {"range 0", {0, 0, 0, 1}, XCRC_REQUEST_SIZE},
        {"fewer bytes than the ranges need",
         {0, COMPARE_CHUNK, COMPARE_CHUNK, 2},
         XCRC_REQUEST_SIZE},
        {"more bytes than the ranges hold",
         {0, 2 * COMPARE_CHUNK + 1, COMPARE_CHUNK, 2},
         XCRC_REQUEST_SIZE},
        {"nothing asked", {0, 0, COMPARE_CHUNK, 1}, XCRC_REQUEST_SIZE},
        {"past 4 GiB", {0xFFFFFF00u, 0x200, 0x100, 2}, XCRC_REQUEST_SIZE},
        {"a payload a byte short", {0, COMPARE_CHUNK, COMPARE_CHUNK, 1}, XCRC_REQUEST_SIZE - 1},
        {"a payload a byte long", {0, COMPARE_CHUNK, COMPARE_CHUNK, 1}, XCRC_REQUEST_SIZE + 1},
        {"an empty payload", {0, COMPARE_CHUNK, COMPARE_CHUNK, 1}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ask(c.asked, true, c.length), -ERR_FAILED);
    }
    // The most one request may ask, for comparison, is answered.
    make_file("BIG.BIN", pattern_bytes(XCRC_MOST_BYTES));
    ASSERT_EQ(open_file("C:\\BIG.BIN"), 9);
    EXPECT_EQ(ask({0, XCRC_MOST_BYTES, COMPARE_CHUNK, XCRC_MOST_RANGES}), 4 * XCRC_MOST_RANGES);
}

// With no file of its own open, a side gets error 1, whatever the other
// side has open; each side's CRCs are those of its own file.
TEST_F(RangeCrcs, EachSideReachesOnlyTheFileItOpened) {
    const std::string mine = pattern_bytes(3 * COMPARE_CHUNK);
    const std::string theirs = pattern_bytes(2 * COMPARE_CHUNK + 5).substr(5);
    make_file("MINE.BIN", mine);
    make_file("THEIRS.BIN", theirs);
    EXPECT_EQ(ask({0, COMPARE_CHUNK, COMPARE_CHUNK, 1}, true), -ERR_FAILED) << "nothing open";
    EXPECT_EQ(ask({0, COMPARE_CHUNK, COMPARE_CHUNK, 1}, false), -ERR_FAILED) << "nothing open";
    ASSERT_EQ(open_file("C:\\MINE.BIN", false), 9);
    EXPECT_EQ(ask({0, COMPARE_CHUNK, COMPARE_CHUNK, 1}, true), -ERR_FAILED)
        << "this computer's file is not the other computer's";
    ASSERT_EQ(ask({0, 3 * COMPARE_CHUNK, COMPARE_CHUNK, 3}, false), 12);
    EXPECT_EQ(get_u32(test_payload + 8), crc_of(mine, 2 * COMPARE_CHUNK, COMPARE_CHUNK));
    ASSERT_EQ(open_file("C:\\THEIRS.BIN", true), 9);
    ASSERT_EQ(ask({0, 2 * COMPARE_CHUNK, COMPARE_CHUNK, 2}, true), 8);
    EXPECT_EQ(get_u32(test_payload), crc_of(theirs, 0, COMPARE_CHUNK));
    EXPECT_EQ(get_u32(test_payload + 4), crc_of(theirs, COMPARE_CHUNK, COMPARE_CHUNK));
    EXPECT_EQ(own_file().mode, 1);
    EXPECT_EQ(peer_file().mode, 1);
}

// From the other computer only while range CRCs are in force (else
// unknown, as to a classic peer); this computer's own copy may always ask.
TEST_F(RangeCrcs, TheOtherComputerAsksOnlyWhileTheFeatureIsInForce) {
    const std::string bytes = pattern_bytes(COMPARE_CHUNK);
    make_file("DATA.BIN", bytes);
    const struct {
        u8 in_force;
        u16 features;
        bool peer;
        bool served;
    } cases[] = {{0, 0, true, false},
                 {1, EXT_NAMES | EXT_REQUEST_WINDOW | EXT_LARGE_BLOCKS, true, false},
                 {1, EXT_RANGE_CRCS, true, true},
                 {0, EXT_RANGE_CRCS, true, false},
                 {0, 0, false, true}};
    for (const auto& c : cases) {
        link_state().extension.in_force = c.in_force;
        link_state().extension.features = c.features;
        ASSERT_EQ(open_file("C:\\DATA.BIN", c.peer), 9);
        const i16 result = ask({0, COMPARE_CHUNK, COMPARE_CHUNK, 1}, c.peer);
        EXPECT_EQ(result, c.served ? 4 : -ERR_FAILED) << int(c.in_force) << " " << c.features;
        if (c.served) {
            EXPECT_EQ(get_u32(test_payload), crc_of(bytes, 0, COMPARE_CHUNK));
        }
    }
}

// A file being written is checked only while it is the file at its path
// and no longer than announced, as REQ_CRC checks it.
TEST_F(RangeCrcs, AFileBeingWrittenIsCheckedAsRequestCrcChecksIt) {
    ASSERT_EQ(create_file("C:\\OUT.BIN", 0, 8), 0);
    ASSERT_EQ(write_block(0, "abcdefgh"), 0);
    ASSERT_EQ(ask({0, 8, 4, 2}), 8);
    EXPECT_EQ(get_u32(test_payload + 4), crc_of("abcdefgh", 4, 4));
    std::filesystem::rename(host("OUT.BIN"), host("MOVED.BIN"));
    make_file("OUT.BIN", "abcdefgh");
    EXPECT_EQ(ask({0, 8, 4, 2}), -ERR_FAILED);
}

} // namespace
