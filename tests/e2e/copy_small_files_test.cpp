// Small files between two copies of this program: over the extended link
// each new file is one request; against a classic peer, or with --classic,
// the copy asks what it always asked. Identical files are skipped and a
// different one waits for the Replace answer either way.
#include "support/copy_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

constexpr int COPY_MS = 300000;
constexpr int FILES = 12;
constexpr std::int64_t WHEN = 1700000000; // an even second, as DOS times keep

int count_of(const std::vector<std::string>& names, const std::string& name) {
    return int(std::count(names.begin(), names.end(), name));
}

struct SmallCase {
    const char* name;
    std::vector<std::string> serve;  // the right computer's command line
    std::vector<std::string> option; // before the left computer's send
    bool extended;
};

class SmallFiles : public ::testing::TestWithParam<SmallCase> {};

TEST_P(SmallFiles, ArriveWholeWithTheirTimesAndTheRequestsOfTheirLink) {
    const SmallCase& c = GetParam();
    CopyRig rig;
    RigOptions options;
    options.serve = c.serve;
    ASSERT_TRUE(rig_start(rig, options));
    const std::string src = rig.left.drive + "/SMALL";
    make_directory(src);
    make_directory(rig.right.drive + "/IN");
    for (int i = 0; i < FILES; ++i) {
        const std::string name = src + "/F" + std::to_string(i) + ".BIN";
        write_file(name, random_bytes(size_t(1024 + i * 97), u32(i)));
        set_mtime(name, WHEN + 2 * i);
    }
    std::vector<std::string> args = c.option;
    args.insert(args.end(), {"send", src, "C:\\IN"});
    Process p;
    ASSERT_EQ(run_to_end(p, cli_command(rig.left, args), COPY_MS), 0) << p.err_text;
    for (int i = 0; i < FILES; ++i) {
        const std::string name = "/F" + std::to_string(i) + ".BIN";
        EXPECT_TRUE(read_file(rig.right.drive + "/IN/SMALL" + name) == read_file(src + name));
        EXPECT_EQ(mtime_of(rig.right.drive + "/IN/SMALL" + name), WHEN + 2 * i);
    }
    ASSERT_TRUE(rig_stop(rig));
    const std::vector<std::string> served = served_requests(rig.server);
    if (c.extended) {
        // Names are in force between two copies of this program: each new
        // file is one REQ_XNEW, and so is the directory, made before its
        // walk and given its time and mode once its files are in.
        EXPECT_EQ(count_of(served, "XNEW"), FILES + 2);
        EXPECT_EQ(count_of(served, "XPUT"), 0);
        EXPECT_EQ(count_of(served, "CREATE") + count_of(served, "WRITE") + count_of(served, "CRC") +
                      count_of(served, "CLOSE") + count_of(served, "MKDIR"),
                  0);
        // The files' opens are gone: one request each, and the directory's.
        EXPECT_EQ(count_of(served, "OPEN") + count_of(served, "XGET"), 0);
    } else {
        EXPECT_EQ(count_of(served, "XPUT"), 0);
        EXPECT_EQ(count_of(served, "CREATE"), FILES);
        EXPECT_GE(count_of(served, "WRITE"), FILES);
    }
    EXPECT_EQ(count_of(served, "unknown"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Links, SmallFiles,
    ::testing::Values(SmallCase{"Extended", {"-v", "serve"}, {}, true},
                      SmallCase{"ClassicPeer", {"-v", "--classic", "serve"}, {}, false},
                      SmallCase{"ClassicOption", {"-v", "serve"}, {"--classic"}, false}),
    [](const auto& c) { return std::string(c.param.name); });

// The Replace question over the extended link, as a compared copy asks it:
// an identical file is skipped, a different one is replaced only when the
// answer says so, and one that is the beginning of the source is completed
// without a question.
TEST(SmallFilesReplace, IdenticalSkippedDifferentAskedBeginningCompleted) {
    CopyRig rig;
    RigOptions options;
    options.serve = {"-v", "serve"};
    ASSERT_TRUE(rig_start(rig, options));
    const std::vector<u8> bytes = random_bytes(2000, 7);
    const std::vector<u8> other = random_bytes(2000, 8);
    const std::vector<u8> beginning(bytes.begin(), bytes.begin() + 700);
    write_file(rig.left.drive + "/SAME.BIN", bytes);
    write_file(rig.left.drive + "/DIFF.BIN", bytes);
    write_file(rig.left.drive + "/PART.BIN", bytes);
    make_directory(rig.right.drive + "/IN");
    write_file(rig.right.drive + "/IN/SAME.BIN", bytes);
    set_mtime(rig.right.drive + "/IN/SAME.BIN", WHEN);
    write_file(rig.right.drive + "/IN/DIFF.BIN", other);
    write_file(rig.right.drive + "/IN/PART.BIN", beginning);
    const std::vector<std::string> sources = {
        rig.left.drive + "/SAME.BIN", rig.left.drive + "/DIFF.BIN", rig.left.drive + "/PART.BIN"};

    std::vector<std::string> args = {"--replace=no", "send"};
    args.insert(args.end(), sources.begin(), sources.end());
    args.push_back("C:\\IN");
    Process no;
    run_to_end(no, cli_command(rig.left, args), COPY_MS);
    EXPECT_TRUE(read_file(rig.right.drive + "/IN/SAME.BIN") == bytes);
    EXPECT_EQ(mtime_of(rig.right.drive + "/IN/SAME.BIN"), WHEN) << "left alone";
    EXPECT_TRUE(read_file(rig.right.drive + "/IN/DIFF.BIN") == other) << no.err_text;
    EXPECT_TRUE(read_file(rig.right.drive + "/IN/PART.BIN") == bytes) << no.err_text;

    args[0] = "--replace=yes";
    Process yes;
    EXPECT_EQ(run_to_end(yes, cli_command(rig.left, args), COPY_MS), 0) << yes.err_text;
    EXPECT_TRUE(read_file(rig.right.drive + "/IN/DIFF.BIN") == bytes);
    ASSERT_TRUE(rig_stop(rig));
    const std::vector<std::string> served = served_requests(rig.server);
    // By names every file goes by REQ_XNEW, once for each of the six
    // copies, and once more with the replace bit for the beginning that is
    // completed and for the different file the answer Yes replaces.
    EXPECT_EQ(count_of(served, "CREATE"), 0);
    EXPECT_EQ(count_of(served, "XNEW"), 8);
}

} // namespace
