/*
 * Drives the progress line, the end-of-copy report and the replace question as a copy would, on a
 * clock that the tests move by hand. A test sets the shared files_state() and link_state(),
 * reports positions through show_copy_progress or show_served_copy_progress, and reads the
 * finished line from shown_progress(). The copy_progressed hook joins the two halves by turning
 * the progress it is handed into text. report_copy_end closes the operation and returns a
 * CopyReport, which copy_report_text puts into words. Since this state is global, the fixture
 * resets it before it starts an operation.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "files/copy.h"
#include "files/files_state.h"
#include "files/operation.h"
#include "files/service.h"
#include "files/words.h"
#include "link/link_state.h"
#include "platform/clock.h"
#include "platform/hooks.h"
#include "platform/platform_state.h"
#include "platform/text.h"
#include "support/progress_line.h"

namespace {

// Milliseconds the fake clock returns. It lies at namespace scope because the clock source is a
// plain function pointer, whose lambda can capture nothing.
std::uint64_t fake_ms;
// Counts calls of the copy_progressed hook, so a test can tell a position that rebuilt the line
// from one that was passed over.
int repaints;

// Replaces the clock and the progress hook for one test and starts an operation. Inside this
// namespace its name hides the program's CopyProgress, so that type has to be written
// ::CopyProgress.
class CopyProgress : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_source = platform_state().clock_source;
        platform_state().clock_source = [] { return fake_ms; };
        // A whole number of 55 ms ticks, which makes tick borders easy to work out: 220 ms later
        // is exactly 4 ticks on, 219 ms only 3.
        fake_ms = 55 * 20000;
        platform_state().front_hooks = FrontHooks{};
        platform_state().front_hooks.copy_progressed = [](const ::CopyProgress& progress) {
            ++repaints;
            progress_into_status_line(progress);
        };
        repaints = 0;
        // TearDown leaves the shown line alone, so this reset is what keeps the line of the test
        // before out of this one.
        shown_progress() = ShownProgress{};
        files_state() = FilesState{};
        link_state() = LinkState{};
        // Comes last: it reads the fake clock for the start ticks, and the resets above would wipe
        // out what it sets.
        start_operation();
    }
    // The state as begin_copy leaves it.
    static void start_operation() {
        // These three are raised so that a test can see report_copy_end bring them back to 0.
        files_state().copying = 1;
        files_state().refuse_requests = 1;
        link_state().busy_depth = 1;
        files_state().copy_start_ticks = ticks_now_32();
        files_state().bytes_counted = 0;
        files_state().counted_position = 0;
        files_state().bytes_transferred = 0;
        files_state().progress_name[0] = 0;
        files_state().progress_ticks = ticks_now();
    }
    void TearDown() override {
        // The platform state lives on after the fixture, so the saved clock has to go back before
        // other tests run.
        platform_state().clock_source = saved_source;
        platform_state().front_hooks = FrontHooks{};
        files_state() = FilesState{};
        link_state() = LinkState{};
    }
    static void after_ms(std::uint64_t ms) { fake_ms += ms; }

    std::uint64_t (*saved_source)() = nullptr;
};

// The first line carries no speed. After 3000 ms, 54 whole ticks have passed, and 1710 bytes/s is
// shown as 1.6 KB/s: 1710 / 1024 is 1.67, cut to one decimal and not rounded.
TEST_F(CopyProgress, LineWithSpeedOnceTheCopyHasRun) {
    show_copy_progress("NOTES.TXT", 0, 10240);
    EXPECT_STREQ(shown_progress().text, "NOTES.TXT:  0 bytes of 10.0 KB");
    after_ms(3000);
    files_state().bytes_transferred = 5120; // the blocks that crossed the line meanwhile
    show_copy_progress("NOTES.TXT", 5120, 10240);
    EXPECT_STREQ(shown_progress().text, "NOTES.TXT:  5.0 KB of 10.0 KB   1.6 KB/s");
    EXPECT_EQ(transfer_speed(), 1710u); // 5,120 bytes in 54 ticks
    EXPECT_EQ(shown_progress().position, 5120u);
    EXPECT_EQ(shown_progress().total, 10240u);
    EXPECT_EQ(files_state().bytes_counted, 5120u);
    EXPECT_EQ(repaints, 2);
}

// The speed comes from bytes_transferred, the amount done from the position. So 70,656 bytes show
// as 69.0 KB, while the speed covers only 5120 bytes over 3300 ms, which is 60 ticks.
TEST_F(CopyProgress, AResumedFileIsAsFastAsThePartThatCrossedTheLine) {
    // 64 KB were there already and compared equal; 5 KB more were sent.
    show_copy_progress("BIG.DAT", 0, 100000);
    after_ms(3000);
    show_copy_progress("BIG.DAT", 65536, 100000);
    EXPECT_STREQ(shown_progress().text, "BIG.DAT:  64.0 KB of 97.6 KB   0 bytes/s");
    after_ms(300);
    files_state().bytes_transferred = 5120;
    show_copy_progress("BIG.DAT", 65536 + 5120, 100000);
    EXPECT_STREQ(shown_progress().text, "BIG.DAT:  69.0 KB of 97.6 KB   1.5 KB/s");
    // The report still counts every position passed.
    EXPECT_EQ(files_state().bytes_counted, 65536u + 5120u);
}

// The served file's position 5120 must leave bytes_counted, progress_name and the counted position
// alone. If it moved the last, the own copy's later step from 0 to 2048 would add nothing.
TEST_F(CopyProgress, ServedProgressCarriesThePrefixAndIsNeverCounted) {
    show_copy_progress("NOTES.TXT", 0, 10240);
    after_ms(3000);
    // This computer's copy waits, and the other computer's request is served.
    files_state().refuse_requests = 0;
    show_served_copy_progress("C:\\INBOX\\OTHER.DAT", 5120, 10240);
    EXPECT_STREQ(shown_progress().text,
                 "The other computer is copying OTHER.DAT:  5.0 KB of 10.0 KB");
    EXPECT_EQ(files_state().bytes_counted, 0u);
    EXPECT_STREQ(files_state().progress_name, "NOTES.TXT");
    files_state().refuse_requests = 1;
    after_ms(300);
    show_copy_progress("NOTES.TXT", 2048, 10240);
    EXPECT_EQ(files_state().bytes_counted, 2048u);
}

// With copying at 0, the same show_copy_progress takes the position as the other computer's: it
// adds the prefix and cuts the path down to its last part.
TEST_F(CopyProgress, WithoutOwnCopyTheLineIsTheOtherComputers) {
    files_state().copying = 0;
    after_ms(300);
    show_copy_progress("C:\\INBOX\\NOTES.TXT", 5120, 10240);
    EXPECT_STREQ(shown_progress().text,
                 "The other computer is copying NOTES.TXT:  5.0 KB of 10.0 KB");
}

// The steps fall at ticks 0, 1, 3, 4, 4, 4, 4, 7 and 8 after the start. A line is due 4 ticks
// after the last one shown, so not at 7 but at 8. Position 0 and the full 10240 are shown whatever
// the clock says.
TEST_F(CopyProgress, RebuiltAtMostEveryFourTicksButAtTheEnds) {
    const struct {
        std::uint64_t after_ms;
        u32 position;
        bool shown;
    } steps[] = {
        {0, 0, true},     {100, 1000, false}, {100, 2000, false},
        {20, 3000, true}, {10, 4000, false},  {0, 10240, true},
        {0, 0, true},     {160, 5000, false}, {50, 6000, true},
    };
    for (const auto& s : steps) {
        after_ms(s.after_ms);
        int before = repaints;
        show_copy_progress("NOTES.TXT", s.position, 10240);
        EXPECT_EQ(repaints - before, s.shown ? 1 : 0) << s.position;
    }
}

// Counting goes on from the highest position reached in a file. 70000 - 65536 gives 4464; going
// back to 0 and up to 69000 adds nothing; 71000 adds only the 1000 above 70000, which makes 5464.
TEST_F(CopyProgress, EveryPositionOfAFileCountsOnce) {
    const struct {
        const char* file;
        u32 position;
        u32 counted;
    } steps[] = {
        // A resumed file: the part already there does not count.
        {"C:\\A\\BIG.DAT", 65536, 0},
        {"C:\\A\\BIG.DAT", 70000, 4464},
        // Compared again from the start after a lost link: nothing twice.
        {"C:\\A\\BIG.DAT", 0, 4464},
        {"C:\\A\\BIG.DAT", 69000, 4464},
        {"C:\\A\\BIG.DAT", 71000, 5464},
        // Another file of the same name counts from its own start.
        {"C:\\B\\BIG.DAT", 0, 5464},
        {"C:\\B\\BIG.DAT", 500, 5964},
        {"C:\\B\\BIG.DAT", 500, 5964},
    };
    for (const auto& s : steps) {
        after_ms(300);
        // show_copy_progress gets only the bare name, and both files are called BIG.DAT, so the
        // full path in source_path is what tells them apart.
        copy_bounded(files_state().source_path, s.file, sizeof files_state().source_path);
        show_copy_progress(file_name_part(s.file), s.position, 100000);
        EXPECT_EQ(files_state().bytes_counted, s.counted) << s.file << " " << s.position;
    }
}

TEST_F(CopyProgress, LongAndForeignNamesStayWithinTheLine) {
    // However the line is cut, the beginning of the name has to stay, and the length must remain
    // below the array's size to leave room for the closing null.
    std::string long_name(300, 'X');
    show_copy_progress(long_name.c_str(), 0, 1);
    EXPECT_LT(std::string(shown_progress().text).size(), sizeof shown_progress().text);
    EXPECT_EQ(std::string(shown_progress().text, 12), "XXXXXXXXXXXX");

    // CP437 0x81 is u with diaeresis; the screen shows it as UTF-8.
    show_copy_progress("M\x81SIK.TXT", 0, 1);
    EXPECT_STREQ(shown_progress().text, "M\xC3\xBCSIK.TXT:  0 bytes of 1 byte");
}

// A negative last picks the sentence even if files failed too: stopped with one failure reports
// the stop. With last at 0, a failed count above 0 still gives the sentence about failures. A
// positive last such as 2 counts as success.
TEST_F(CopyProgress, ReportsTheEndOfTheOperation) {
    const struct {
        i16 last;
        u16 copied, failed;
        const char* report;
    } cases[] = {
        {-ERR_STOPPED, 3, 1, "Stopped. Copy again to go on where it stopped."},
        {-ERR_DISK_FULL, 3, 1, "The disk is full."},
        {-ERR_BUSY, 0, 0, "The other computer is copying. Try again when it is ready."},
        {-ERR_NO_LINK, 2, 0,
         "The connection came back without the extended link's real names: the copy by real "
         "names ended. Connect again, then copy again to go on where it stopped."},
        {-ERR_FAILED, 2, 1, "Some files could not be copied."},
        {0, 4, 2, "Some files could not be copied."},
        {0, 1, 0, "Ready: 1 item, 0 bytes in 0 s."},
        {0, 0, 0, "Ready: 0 items, 0 bytes in 0 s."},
        {2, 2, 0, "Ready: 2 items, 0 bytes in 0 s."},
    };
    for (const auto& c : cases) {
        // Raises the three marks again that the case before brought down to 0; without this the
        // checks at the end of the loop would hold by themselves from the second case on.
        start_operation();
        char text[160];
        copy_report_text(report_copy_end(c.last, c.copied, c.failed), text, sizeof text);
        EXPECT_STREQ(text, c.report);
        EXPECT_EQ(files_state().copying, 0);
        EXPECT_EQ(files_state().refuse_requests, 0);
        EXPECT_EQ(link_state().busy_depth, 0);
    }
}

// A file left as it was, the same as its source or different and not
// replaced, is told apart from the copied items.
TEST_F(CopyProgress, FilesLeftAsTheyWereAreCountedApartFromTheCopied) {
    // The word "copied" and the extra counts appear only when identical or not_replaced is above
    // 0, so the last case keeps the short wording. unanswered does not show in the text; it is
    // only handed on in the CopyReport.
    const struct {
        u16 copied, identical, not_replaced, unanswered;
        const char* report;
    } cases[] = {
        {0, 1, 0, 0, "Ready: 0 items copied, 1 identical, 0 bytes in 0 s."},
        {0, 0, 1, 1, "Ready: 0 items copied, 1 not replaced, 0 bytes in 0 s."},
        {1, 2, 3, 0, "Ready: 1 item copied, 2 identical, 3 not replaced, 0 bytes in 0 s."},
        {2, 0, 0, 0, "Ready: 2 items, 0 bytes in 0 s."},
    };
    for (const auto& c : cases) {
        start_operation();
        files_state().identical = c.identical;
        files_state().not_replaced = c.not_replaced;
        files_state().unanswered = c.unanswered;
        const CopyReport report = report_copy_end(0, c.copied, 0);
        EXPECT_EQ(report.outcome, 0);
        EXPECT_EQ(report.unanswered, c.unanswered);
        char text[160];
        copy_report_text(report, text, sizeof text);
        EXPECT_STREQ(text, c.report);
    }
}

// A failed entry that ended its directory is named in the report with the
// entries it left, after the reason of a check that failed.
TEST_F(CopyProgress, TheReportSaysWhatAFailedEntryLeftUncopied) {
    // The literals are split before BER.TXT because B and E are hex digits and would be read as
    // part of the escape in front of them.
    const struct {
        const char* failure;
        const char* ended_at;
        u16 entries_left;
        const char* report;
    } cases[] = {
        {"", "B.TXT", 3,
         "Some files could not be copied: B.TXT ended the copy of its directory, 3 entries "
         "after it were not copied."},
        {"", "B.TXT", 1,
         "Some files could not be copied: B.TXT ended the copy of its directory, 1 entry after "
         "it was not copied."},
        // The last entry of its directory left nothing behind.
        {"", "B.TXT", 0, "Some files could not be copied."},
        {"A.TXT changed while it was copied",
         "\x81"
         "BER.TXT",
         2,
         "Some files could not be copied: A.TXT changed while it was copied; \xc3\xbc"
         "BER.TXT ended "
         "the copy of its directory, 2 entries after it were not copied."},
    };
    for (const auto& c : cases) {
        start_operation();
        copy_bounded(files_state().copy_failure, c.failure, sizeof files_state().copy_failure);
        copy_bounded(files_state().ended_at, c.ended_at, sizeof files_state().ended_at);
        // The sentence about the directory needs a count above 0: with B.TXT and 0 it drops away.
        // A failure text, where there is one, comes before it, joined by a semicolon.
        files_state().entries_left = c.entries_left;
        const CopyReport report = report_copy_end(-ERR_FAILED, 0, 1);
        EXPECT_EQ(report.entries_left, c.entries_left);
        char text[200];
        copy_report_text(report, text, sizeof text);
        EXPECT_STREQ(text, c.report);
    }
}

// 3 << 20 bytes are 3.0 MB. 7,200,000 ms / 55 gives 130,909 ticks, and at 18.2 ticks a second that
// is 7192 whole seconds, a little under the 7200 that the fake clock moved.
TEST_F(CopyProgress, ReportCountsBytesAndLongTimes) {
    show_copy_progress("A.DAT", 0, 3 << 20);
    after_ms(2 * 3600 * 1000);
    show_copy_progress("A.DAT", 3 << 20, 3 << 20);
    EXPECT_NE(shown_progress().text[0], 0);
    EXPECT_NE(shown_progress().total, 0u);
    char text[160];
    copy_report_text(report_copy_end(0, 1, 0), text, sizeof text);
    // Two hours are 130,909 ticks: more than 16 bits hold.
    EXPECT_STREQ(text, "Ready: 1 item, 3.0 MB in 7192 s.");
}

// An error in last becomes the outcome as it is. With last at 0, failed files turn the outcome
// into -ERR_FAILED, as in {0, 2}. The failed count itself is passed on unchanged.
TEST_F(CopyProgress, TheOutcomeIsWhatTheOperationCameTo) {
    const struct {
        i16 last;
        u16 failed;
        i16 outcome;
    } cases[] = {
        {-ERR_STOPPED, 1, -ERR_STOPPED},
        {-ERR_DISK_FULL, 0, -ERR_DISK_FULL},
        {-ERR_BUSY, 0, -ERR_BUSY},
        {-ERR_FAILED, 1, -ERR_FAILED},
        {0, 2, -ERR_FAILED},
        {0, 0, 0},
    };
    for (const auto& c : cases) {
        start_operation();
        const CopyReport report = report_copy_end(c.last, 1, c.failed);
        EXPECT_EQ(report.outcome, c.outcome);
        EXPECT_EQ(report.failed, c.failed);
        EXPECT_EQ(files_state().copying, 0);
        EXPECT_EQ(link_state().busy_depth, 0);
    }
}

// Builds a question for ask_replace. The first facts belong to the file already there, the second
// to the one that would replace it.
ReplaceQuestion question(const char* name) {
    return {name, true, {10, 0x1C6E, 0x5000}, {20, 0x1C6F, 0x5000}};
}

TEST(ReplaceQuestionText, NamesTheComputerThatHasTheFileAndBothFilesFacts) {
    // 03/14/94 10:00AM and 03/15/94 2:30PM.
    const FileFactsShown older{1024, 0x1C6E, 0x5000};
    const FileFactsShown newer{1, 0x1C6F, 0x73C0};
    // onto_this_computer swaps the names of the two sides, not the facts: older describes the file
    // already there in both cases. One byte is written in the singular, and the hour 2 is padded
    // to two places.
    const struct {
        bool onto_this_computer;
        const char* text;
    } cases[] = {
        {true, "\"A.TXT\" is on this computer already, and it is different. Replace it with the "
               "other computer's?\n"
               "This computer's: 1024 bytes, 03/14/94 10:00AM\n"
               "The other computer's: 1 byte, 03/15/94  2:30PM"},
        {false, "\"A.TXT\" is on the other computer already, and it is different. Replace it with "
                "this computer's?\n"
                "The other computer's: 1024 bytes, 03/14/94 10:00AM\n"
                "This computer's: 1 byte, 03/15/94  2:30PM"},
    };
    for (const auto& c : cases) {
        char text[340];
        replace_question_text({"A.TXT", c.onto_this_computer, older, newer}, text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }
    // The name in the screen's characters.
    char text[340];
    replace_question_text({"\x81"
                           "BER.TXT",
                           false, older, newer},
                          text, sizeof text);
    // The opening quote is one byte, the u with diaeresis two, and BER.TXT with its closing quote
    // eight, which makes the 11 bytes compared.
    EXPECT_EQ(std::string(text).substr(0, 11), "\"\xC3\xBC"
                                               "BER.TXT\"");
}

// A policy of Y or N answers without calling the hook. The answers A and S come back as Y and N
// and are also kept as the policy; a plain Y, N or 0 is returned and leaves the policy at 0. With
// no hook to ask, the result is 0xFF.
TEST(ReplacePolicy, PolicyElseTheQuestionWhoseAnswerToAllIsKept) {
    // Static, so that the hook's lambda can reach them without a capture.
    static int asked;
    static u8 answer;
    const struct {
        u8 policy;
        bool can_ask;
        u8 user;
        u8 result;
        int questions;
        u8 policy_after;
    } cases[] = {
        {'Y', true, 'N', 'Y', 0, 'Y'}, {'N', true, 'Y', 'N', 0, 'N'}, {0, true, 'Y', 'Y', 1, 0},
        {0, true, 'N', 'N', 1, 0},     {0, true, 0, 0, 1, 0},         {0, false, 'Y', 0xFF, 0, 0},
        {0, true, 'A', 'Y', 1, 'Y'},   {0, true, 'S', 'N', 1, 'N'},
    };
    for (const auto& c : cases) {
        asked = 0;
        answer = c.user;
        files_state().replace_policy = c.policy;
        platform_state().front_hooks = FrontHooks{};
        if (c.can_ask) {
            platform_state().front_hooks.ask_replace = [](const ReplaceQuestion&) {
                ++asked;
                return answer;
            };
        }
        EXPECT_EQ(ask_replace(question("A.TXT")), c.result);
        EXPECT_EQ(asked, c.questions);
        EXPECT_EQ(files_state().replace_policy, c.policy_after);
        // An answer to all asks no more for the rest of the operation.
        EXPECT_EQ(ask_replace(question("B.TXT")), c.policy_after ? c.policy_after : c.result);
    }
    // No fixture tidies up after this test, so it takes its hook and policy out of the shared
    // state itself.
    platform_state().front_hooks = FrontHooks{};
    files_state() = FilesState{};
}

} // namespace
