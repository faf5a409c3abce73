// Lean frames and the compact whole-file request between two computers in
// one process: with both sides extended, file requests and their replies go
// without preamble and trailer and a small file by its compact REQ_XNEW;
// the link's own messages, the probe and its answer, and every frame sent
// again go whole; and a side that is classic or does not offer lean frames
// sees every frame whole and the full layout. By DOS paths the same holds
// of REQ_XPUT.
#include "twin/twin.h"

#include "files/operation.h"
#include "files/service.h"
#include "link/extension.h"
#include "link/protocol.h"
#include "support/copy_rig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <tuple>

namespace {

constexpr u32 CONNECT_TICKS = 2000;
constexpr int FILES = 12;
constexpr int SAME = 3;
constexpr int DIFFERENT = 7;
constexpr size_t FILE_SIZE = 1024;

bool is_file_frame(u8 type) {
    const u8 kind = type & 0x7F;
    return kind >= REQ_LIST && kind <= MSG_ERROR && kind != REQ_EXT_HELLO;
}

struct LeanCase {
    const char* name;
    bool classic[2];
    bool lean_off[2];
    bool lean;      // lean frames and the compact request are expected
    bool dos_paths; // the copy goes by DOS paths (REQ_XPUT), else by names
};

class LeanFrames : public ::testing::TestWithParam<LeanCase> {};

// A directory of small files, one there already the same and one there
// different (left alone by the answer No), sent into the other computer.
TEST_P(LeanFrames, GoBetweenExtendedSidesOnlyAndTheCopyArrivesAsEver) {
    const LeanCase& c = GetParam();
    TwinOptions options;
    options.max_baud[LEFT] = options.max_baud[RIGHT] = 921600;
    for (int side : {LEFT, RIGHT}) {
        options.classic[side] = c.classic[side];
        options.lean_off[side] = c.lean_off[side];
    }
    Twin twin(options);
    ASSERT_TRUE(twin.run_until([&] { return twin.connected(); }, CONNECT_TICKS));
    const bool extended = !c.classic[LEFT] && !c.classic[RIGHT];
    ASSERT_EQ(twin.link(LEFT).extension.in_force != 0, extended);
    for (int side : {LEFT, RIGHT}) {
        EXPECT_EQ((twin.link(side).extension.features & EXT_LEAN) != 0, c.lean);
    }
    const std::string from = twin.drive(LEFT) + "/MANY";
    const std::string to = twin.drive(RIGHT) + "/MANY";
    make_directory(from);
    make_directory(to);
    std::vector<std::vector<u8>> files;
    for (int i = 0; i < FILES; ++i) {
        files.push_back(random_bytes(FILE_SIZE, u32(300 + i)));
        write_file(from + "/" + numbered_file_name(i), files.back());
    }
    write_file(to + "/" + numbered_file_name(SAME), files[SAME]);
    const std::vector<u8> other = random_bytes(FILE_SIZE, 299);
    write_file(to + "/" + numbered_file_name(DIFFERENT), other);
    const size_t since = twin.wire().size();
    CopyReport report;
    EXPECT_EQ(twin.run(LEFT,
                       [&] {
                           const char* root = extended && !c.dos_paths ? "C:/" : "C:\\";
                           const char* names[] = {"MANY"};
                           const u8 attribs[] = {ATTR_DIRECTORY};
                           report = copy_names(1, root, names, attribs, nullptr, 1, root,
                                               REPLACE_POLICY_NONE);
                           return report.outcome;
                       }),
              0);
    EXPECT_EQ(report.identical, 1);
    EXPECT_EQ(report.not_replaced, 1);
    for (int i = 0; i < FILES; ++i) {
        EXPECT_EQ(read_file(to + "/" + numbered_file_name(i)), i == DIFFERENT ? other : files[i])
            << i;
    }

    // Before the copy: the hellos, the speed test and the probe, all whole.
    for (size_t i = 0; i < since; ++i) {
        const WireFrame& f = twin.wire()[i];
        if (!is_file_frame(f.type)) {
            EXPECT_TRUE(f.preamble) << "frame " << i << " type " << int(f.type);
        }
    }
    ASSERT_FALSE(frames_of(twin, LEFT, REQ_EXT_HELLO).empty() && extended);
    for (int side : {LEFT, RIGHT}) {
        for (const WireFrame& f : frames_of(twin, side, REQ_EXT_HELLO)) {
            EXPECT_TRUE(f.preamble);
        }
    }
    // The copy: no noise, so nothing went again; every file frame lean
    // exactly when both sides agreed on it, every link message whole.
    size_t file_frames = 0;
    for (size_t i = since; i < twin.wire().size(); ++i) {
        const WireFrame& f = twin.wire()[i];
        const bool file_frame = is_file_frame(f.type);
        file_frames += file_frame;
        EXPECT_EQ(f.preamble, !(file_frame && c.lean)) << "frame " << i << " type " << int(f.type);
    }
    EXPECT_GT(file_frames, size_t(2 * FILES));
    if (extended) {
        // Each small file by one REQ_XNEW (REQ_XPUT by DOS paths), compact
        // or full as agreed: its payload holds the layout's fixed part, the
        // path and the data.
        const u8 request = c.dos_paths ? REQ_XPUT : REQ_XNEW;
        const size_t path = std::string("C:/MANY/").size() + numbered_file_name(0).size() + 1;
        const size_t fixed = c.dos_paths ? (c.lean ? XPUT_COMPACT_FIXED : XPUT_FIXED_LENGTH)
                                         : (c.lean ? XNEW_COMPACT_FIXED : XNEW_FIXED_LENGTH);
        size_t whole_files = 0;
        for (const WireFrame& f : frames_of(twin, LEFT, request, since)) {
            whole_files += f.length == fixed + path + FILE_SIZE;
        }
        EXPECT_GE(whole_files, size_t(FILES));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sides, LeanFrames,
    ::testing::Values(
        LeanCase{"BothExtended", {false, false}, {false, false}, true, false},
        LeanCase{"BothExtendedByDosPaths", {false, false}, {false, false}, true, true},
        LeanCase{"LeftClassic", {true, false}, {false, false}, false, false},
        LeanCase{"RightClassic", {false, true}, {false, false}, false, false},
        LeanCase{"LeftWithoutLeanFrames", {false, false}, {true, false}, false, false},
        LeanCase{"RightWithoutLeanFrames", {false, false}, {false, true}, false, false},
        LeanCase{"RightWithoutLeanFramesByDosPaths", {false, false}, {false, true}, false, true}),
    [](const auto& c) { return std::string(c.param.name); });

// Through noise: a request sent again goes whole (its first sending lean),
// and the copy arrives whole.
TEST(LeanFramesThroughNoise, AFrameSentAgainGoesWhole) {
    TwinOptions options;
    options.max_baud[LEFT] = options.max_baud[RIGHT] = 921600;
    Twin twin(options);
    ASSERT_TRUE(twin.run_until([&] { return twin.connected(); }, CONNECT_TICKS));
    ASSERT_TRUE(twin.link(LEFT).extension.features & EXT_LEAN);
    const std::string from = twin.drive(LEFT) + "/MANY";
    make_directory(from);
    std::vector<std::vector<u8>> files;
    for (int i = 0; i < 40; ++i) {
        files.push_back(random_bytes(FILE_SIZE, u32(500 + i)));
        write_file(from + "/" + numbered_file_name(i), files.back());
    }
    const size_t since = twin.wire().size();
    twin.set_noise(1e-4);
    EXPECT_EQ(twin.run(LEFT,
                       [&] {
                           const char* names[] = {"MANY"};
                           const u8 attribs[] = {ATTR_DIRECTORY};
                           return copy_names(1, "C:/", names, attribs, nullptr, 1, "C:/",
                                             REPLACE_POLICY_ALL)
                               .outcome;
                       }),
              0);
    twin.set_noise(0);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(read_file(twin.drive(RIGHT) + "/MANY/" + numbered_file_name(i)), files[i]) << i;
    }
    // A request of the same type and sequence seen again is one sent again.
    std::map<std::tuple<u8, u8, u16>, int> seen;
    size_t again = 0;
    for (size_t i = since; i < twin.wire().size(); ++i) {
        const WireFrame& f = twin.wire()[i];
        const u8 kind = f.type & 0x7F;
        if (f.from != LEFT || kind < REQ_LIST || kind >= MSG_REPLY) {
            continue;
        }
        const int times = ++seen[{f.type, f.seq, f.length}];
        if (times == 1) {
            EXPECT_FALSE(f.preamble) << "frame " << i << " sent first whole";
        } else {
            ++again;
            EXPECT_TRUE(f.preamble) << "frame " << i << " sent again lean";
        }
    }
    EXPECT_GT(again, 0u) << "the noise spoilt no frame";
    EXPECT_GT(seen.size(), 40u);
}

} // namespace
