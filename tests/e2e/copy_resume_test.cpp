// A copy onto a destination that already holds something: compared 32 KB at
// a time, only what differs is sent, and only with the user's consent when
// the destination is not a beginning of the source.
#include "support/copy_rig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

constexpr int COPY_MS = 240000;
// Sixteen compare blocks of 32,768 bytes. The question test also expects this size spelled out as
// 524288 in the program's output, so the two change together.
constexpr u32 SIZE = 512 * 1024;
// This and OLD_TIME differ so that a file's time alone tells whether the copy finished it or left
// it untouched.
constexpr std::int64_t SOURCE_TIME = 1'600'000'000;
constexpr std::int64_t OLD_TIME = 1'400'000'000;

// Each test starts its own pair of computers joined by a cable. The left one runs the command, and
// its C:\IN is the right drive's IN directory, which SetUp makes and to() points into.
class CompareAndResume : public ::testing::Test {
  protected:
    CopyRig rig;
    // Random bytes do not compress, so the count on the cable can be held against file sizes. The
    // fixed seed gives the same bytes on each run.
    std::vector<u8> source = random_bytes(SIZE, 11);

    void SetUp() override {
        ASSERT_TRUE(rig_start(rig));
        make_directory(rig.right.drive + "/IN");
    }
    void TearDown() override { rig_stop(rig); }

    std::string from(const std::string& name) const { return rig.left.drive + "/" + name; }
    std::string to(const std::string& name) const { return rig.right.drive + "/IN/" + name; }

    // The source file, and what the destination holds before the copy.
    void place(const std::string& name, const std::vector<u8>& there) {
        write_file(from(name), source);
        // Set after the write, since writing would move the file's time to the present.
        set_mtime(from(name), SOURCE_TIME);
        write_file(to(name), there);
        set_mtime(to(name), OLD_TIME);
    }

    // Returns the exit code. The caller owns p, so the output can still be read after the process
    // has ended.
    int send(const std::vector<std::string>& names, const std::string& replace, Process& p) {
        std::vector<std::string> args = {"send", "--replace=" + replace};
        for (const std::string& n : names) {
            args.push_back(from(n));
        }
        args.push_back("C:\\IN");
        return run_to_end(p, cli_command(rig.left, args), COPY_MS);
    }

    // The bytes the left computer put on the cable, once the rig has ended.
    std::uint64_t sent_on_cable() {
        // The counter is read only after the stop, so this comes last in a test: no further copy
        // can run on the rig. TearDown then stops it a second time.
        rig_stop(rig);
        return rig.cable.a_to_b.carried;
    }

    // n may not exceed SIZE, or the range would run past the end of source.
    std::vector<u8> prefix(size_t n) const { return {source.begin(), source.begin() + n}; }
};

TEST_F(CompareAndResume, AnIdenticalDestinationIsSkippedUntouched) {
    place("SAME.BIN", source);
    Process p;
    EXPECT_EQ(send({"SAME.BIN"}, "yes", p), 0) << p.err_text;
    // rfind with position 0 matches only at the start of the line, which leaves the rest of the
    // summary unchecked.
    EXPECT_EQ(last_line(p).rfind("Ready: 0 items copied, 1 identical, ", 0), 0u) << last_line(p);
    EXPECT_EQ(mtime_of(to("SAME.BIN")), OLD_TIME);
    EXPECT_TRUE(read_file(to("SAME.BIN")) == source);
    // SIZE / 16 is 32,768 bytes, one block: the whole exchange, comparison included, must cost
    // less than sending a single block of the file.
    EXPECT_LT(sent_on_cable(), SIZE / 16);
}

TEST_F(CompareAndResume, AThirdBlockThatDiffersIsRewrittenFromThere) {
    std::vector<u8> there = source;
    // 70000 / 32768 is 2 and a rest, so the change lies in the third block, which starts at
    // 65,536.
    there[70000] ^= 0xFF;
    place("THIRD.BIN", there);
    Process p;
    EXPECT_EQ(send({"THIRD.BIN"}, "yes", p), 0) << p.err_text;
    EXPECT_TRUE(read_file(to("THIRD.BIN")) == source);
    EXPECT_EQ(mtime_of(to("THIRD.BIN")), SOURCE_TIME);
    std::uint64_t sent = sent_on_cable();
    // From the third block to the end is 524,288 - 65,536 = 458,752 bytes. Starting one block
    // earlier would send at least 491,520 and break the upper bound.
    EXPECT_GE(sent, SIZE - 65536);
    EXPECT_LT(sent, SIZE - 32768);
}

TEST_F(CompareAndResume, MatchingBeginningsContinueOthersAskFirst) {
    std::vector<u8> longer = source;
    // Here the source is a beginning of the destination, not the other way round, so replacing it
    // would lose 5,000 bytes and needs consent.
    longer.resize(SIZE + 5000, 'x');
    std::vector<u8> differs = source;
    differs[100] ^= 1;
    // 100,000 bytes are three whole blocks and 1,696 bytes of a fourth, so the copy has to go on
    // from inside a block.
    place("SHORT.BIN", prefix(100000));
    place("EMPTY.BIN", {});
    place("LONG.BIN", longer);
    place("DIFFERS.BIN", differs);
    Process p;
    // Without a terminal no question can be asked: the files are left as
    // they are, and that they are left without an answer is a failure.
    EXPECT_EQ(send({"SHORT.BIN", "EMPTY.BIN", "LONG.BIN", "DIFFERS.BIN"}, "ask", p), 1)
        << p.err_text;
    EXPECT_EQ(last_line(p).rfind("Ready: 2 items copied, 2 not replaced, ", 0), 0u) << last_line(p);
    for (const char* resumed : {"SHORT.BIN", "EMPTY.BIN"}) {
        EXPECT_TRUE(read_file(to(resumed)) == source) << resumed;
        EXPECT_EQ(mtime_of(to(resumed)), SOURCE_TIME) << resumed;
    }
    EXPECT_TRUE(read_file(to("LONG.BIN")) == longer);
    EXPECT_TRUE(read_file(to("DIFFERS.BIN")) == differs);
    EXPECT_EQ(mtime_of(to("LONG.BIN")), OLD_TIME);

    // The file still differs from the run before. A refusal given by option ends with 0, where the
    // unanswered question ended with 1.
    Process no;
    EXPECT_EQ(send({"DIFFERS.BIN"}, "no", no), 0) << "left as it was asked";
    EXPECT_EQ(last_line(no).rfind("Ready: 0 items copied, 1 not replaced, ", 0), 0u)
        << last_line(no);
    EXPECT_TRUE(read_file(to("DIFFERS.BIN")) == differs);

    Process yes;
    EXPECT_EQ(send({"LONG.BIN"}, "yes", yes), 0) << yes.err_text;
    // Equality also proves that the 5,000 extra bytes at the end were cut off.
    EXPECT_TRUE(read_file(to("LONG.BIN")) == source);
    EXPECT_EQ(mtime_of(to("LONG.BIN")), SOURCE_TIME);
}

// The Replace question on a terminal, answered ahead.
TEST_F(CompareAndResume, AnswersForAllHoldForTheRestOfTheOperation) {
    std::vector<u8> differs = source;
    // Only the last byte differs, so the difference shows in the last of the sixteen blocks.
    differs[SIZE - 1] ^= 1;
    const struct {
        const char* typed;
        int questions;
        bool replaced;
        int exit_code;
    } cases[] = {
        {"a\\n", 1, true, 0},
        {"s\\n", 1, false, 0},
        {"n\\nn\\nn\\n", 3, false, 0},
        // Cancel stops the operation: no further question, nothing replaced.
        {"c\\nn\\nn\\n", 1, false, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::vector<std::string> names = {"ONE.BIN", "TWO.BIN", "THREE.BIN"};
        for (const std::string& n : names) {
            // The rig is shared by all cases, and the first one replaces the files, so each case
            // lays them out afresh.
            place(n, differs);
        }
        // No --replace option here, so the answer has to come from the terminal.
        std::vector<std::string> args = {"send"};
        for (const std::string& n : names) {
            args.push_back(from(n));
        }
        args.push_back("C:\\IN");
        Process p;
        EXPECT_EQ(run_to_end(p, cli_on_terminal(rig.left, args, c.typed), COPY_MS), c.exit_code)
            << p.err_text;
        int questions = 0;
        for (const std::string& line : p.lines) {
            // Adds one for each output line that holds the question.
            questions += line.find("on the other computer already, and it is different. Replace "
                                   "it with this computer's?") != std::string::npos;
        }
        EXPECT_EQ(questions, c.questions);
        for (const std::string& n : names) {
            EXPECT_EQ(read_file(to(n)) == source, c.replaced) << n;
        }
    }
}

TEST_F(CompareAndResume, TheQuestionNamesTheComputerThatHasTheFileAndBothSizes) {
    place("BOTH.BIN", prefix(1000));
    std::vector<u8> differs = prefix(1000);
    // An unchanged prefix would be completed without a question; changing its first byte forces
    // one.
    differs[0] ^= 1;
    write_file(to("BOTH.BIN"), differs);
    const struct {
        const char* way;
        std::vector<std::string> args;
        std::vector<std::string> lines; // in order, among the question's lines
    } cases[] = {
        {"send",
         {"send", from("BOTH.BIN"), "C:\\IN"},
         {"\"BOTH.BIN\" is on the other computer already, and it is different. Replace it "
          "with this computer's?",
          "The other computer's: 1000 bytes, ", "This computer's: 524288 bytes, "}},
        {"receive",
         {"receive", "C:\\IN\\BOTH.BIN", rig.left.drive},
         {"\"BOTH.BIN\" is on this computer already, and it is different. Replace it with "
          "the other computer's?",
          "This computer's: 524288 bytes, ", "The other computer's: 1000 bytes, "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        Process p;
        EXPECT_EQ(run_to_end(p, cli_on_terminal(rig.left, c.args, "n\n"), COPY_MS), 0)
            << p.err_text;
        // Kept across the expected lines, so each is searched from where the last was found and a
        // wrong order fails.
        size_t at = 0;
        for (const std::string& expected : c.lines) {
            while (at < p.lines.size() && p.lines[at].find(expected) == std::string::npos) {
                ++at;
            }
            EXPECT_LT(at, p.lines.size()) << expected << "\n" << p.err_text;
        }
        // No was the answer: both files stand as they were.
        EXPECT_TRUE(read_file(to("BOTH.BIN")) == differs);
        // When receiving, this file is the destination, so this is the check that the refusal was
        // kept.
        EXPECT_TRUE(read_file(from("BOTH.BIN")) == source);
    }
}

TEST_F(CompareAndResume, AFileThatAppearsDuringTheCopyIsComparedFirst) {
    // Ten files of 128 KiB take some 14 s at 921,600 baud: the last one
    // appears at the destination, written by another program, long before
    // the copy comes to it, and long after the copy has begun.
    constexpr int FILES = 10;
    make_directory(from("MANY"));
    for (int i = 0; i < FILES; ++i) {
        write_file(from("MANY/F" + std::to_string(i) + ".BIN"), random_bytes(128 * 1024, u32(i)));
    }
    const std::string last = to("MANY/F" + std::to_string(FILES - 1) + ".BIN");
    const std::vector<u8> theirs = random_bytes(1000, 99);
    Process p;
    ASSERT_TRUE(
        process_start(p, cli_command(rig.left, {"send", "--replace=no", from("MANY"), "C:\\IN"})));
    // A missing file has size -1, so this polls until F0 is whole or the process ends. By then the
    // copy has made the MANY directory that the next write needs.
    while (file_size(to("MANY/F0.BIN")) < 128 * 1024 && process_wait(p, 20) < 0) {
    }
    ASSERT_EQ(file_size(last), -1) << "the copy came to the last file too soon";
    write_file(last + ".new", theirs);
    // Renaming makes the file appear whole under its final name, so the copy cannot meet it half
    // written.
    ASSERT_EQ(std::rename((last + ".new").c_str(), last.c_str()), 0);
    EXPECT_EQ(process_wait(p, COPY_MS), 0) << p.err_text;
    // The directory counts as the one item copied, although one file inside it was refused.
    EXPECT_EQ(last_line(p).rfind("Ready: 1 item copied, 1 not replaced, ", 0), 0u) << last_line(p);
    EXPECT_TRUE(read_file(last) == theirs);
    // Stops before the last file. The contents are made again from the same seeds.
    for (int i = 0; i + 1 < FILES; ++i) {
        EXPECT_TRUE(read_file(to("MANY/F" + std::to_string(i) + ".BIN")) ==
                    random_bytes(128 * 1024, u32(i)))
            << i;
    }
}

} // namespace
