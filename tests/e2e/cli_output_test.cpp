// What zoltlink-cli writes where, against a real other computer: data on
// stdout and nothing else, status and reports on stderr, a reason for each
// failed item before the report, and the progress with the time left.
#include "support/copy_rig.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <regex>
#include <string>

namespace {

// Shared by run() and send_on_terminal(), so plain runs and runs on a terminal get the same limit.
constexpr int RUN_MS = 120000;

// GoogleTest makes a new object of this class for each TEST_F, so each test works on a rig of its
// own and finds no files written through another test's object.
class CliOutput : public ::testing::Test {
  protected:
    CopyRig rig;

    // A failed ASSERT here keeps the test body from running, but GoogleTest still calls TearDown,
    // so rig_stop also gets a rig whose start failed.
    void SetUp() override { ASSERT_TRUE(rig_start(rig)); }
    void TearDown() override { rig_stop(rig); }

    int run(Process& p, const std::vector<std::string>& args) {
        return run_to_end(p, cli_command(rig.left, args), RUN_MS);
    }
};

bool has_line(const std::vector<std::string>& lines, const std::string& prefix) {
    // rfind from position 0 can match only at the start of the line, so a prefix further along
    // does not count.
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

// The local time of a file's date as ISO 8601 shows it.
std::string iso_time(std::time_t t, char separator) {
    // Both forms need 19 characters and the terminating zero; strftime leaves the text unspecified
    // if it does not fit.
    char text[32];
    // 'T' gives the form of the JSON listing, anything else the one with a blank for the long
    // listing. 1700000000 becomes 2023-11-14T22:13:20 where local time is UTC; the expected text
    // follows the machine's time zone.
    std::strftime(text, sizeof text, separator == 'T' ? "%Y-%m-%dT%H:%M:%S" : "%Y-%m-%d %H:%M:%S",
                  std::localtime(&t));
    return text;
}

TEST_F(CliOutput, AListingIsAloneOnStdoutInEachFormat) {
    const std::time_t when = 1700000000; // an even second
    write_file(rig.right.drive + "/NOTES.TXT", std::vector<u8>(1536, 'n'));
    set_mtime(rig.right.drive + "/NOTES.TXT", when);
    make_directory(rig.right.drive + "/SUB");
    set_mtime(rig.right.drive + "/SUB", when);

    Process p;
    ASSERT_EQ(run(p, {"list", "C:\\"}), 0) << p.err_text;
    char date[20];
    std::strftime(date, sizeof date, "%m/%d/%y", std::localtime(&when));
    ASSERT_EQ(p.lines.size(), 2u) << p.err_text;
    EXPECT_EQ(p.lines[0].substr(0, 24), "NOTES.TXT         1.5 KB");
    EXPECT_EQ(p.lines[0].substr(26, 8), date);
    EXPECT_EQ(p.lines[1].substr(0, 24), "SUB                <DIR>");
    // What the other computer's status line said went to stderr.
    EXPECT_TRUE(has_line(p.err_lines, "Looking")) << p.err_text;
    EXPECT_TRUE(has_line(p.err_lines, "Connected to ")) << p.err_text;

    Process long_form;
    ASSERT_EQ(run(long_form, {"list", "--format=long", "C:\\"}), 0) << long_form.err_text;
    EXPECT_EQ(long_form.lines,
              (std::vector<std::string>{"NOTES.TXT           1536  " + iso_time(when, ' ') + "  A",
                                        "SUB                <DIR>  " + iso_time(when, ' ')}));

    Process json;
    ASSERT_EQ(run(json, {"--format", "json", "list", "C:\\"}), 0) << json.err_text;
    EXPECT_EQ(json.lines,
              (std::vector<std::string>{
                  "[",
                  "  {\"name\": \"NOTES.TXT\", \"size\": 1536, \"time\": \"" + iso_time(when, 'T') +
                      "\", \"attributes\": \"A\", \"directory\": false, \"extended\": true, "
                      "\"real_name\": true},",
                  "  {\"name\": \"SUB\", \"size\": 0, \"time\": \"" + iso_time(when, 'T') +
                      "\", \"attributes\": \"\", \"directory\": true, \"extended\": true, "
                      "\"real_name\": true}",
                  "]"}));
    // The same listing over the classic protocol says so.
    Process classic;
    ASSERT_EQ(run(classic, {"--format=json", "--classic", "list", "C:\\"}), 0) << classic.err_text;
    ASSERT_EQ(classic.lines.size(), 4u) << classic.err_text;
    EXPECT_NE(
        classic.lines[2].find("\"directory\": true, \"extended\": false, \"real_name\": false}"),
        std::string::npos)
        << classic.lines[2];

    // The drive list, when no directory is given.
    Process drives;
    ASSERT_EQ(run(drives, {"list", "--format=json"}), 0) << drives.err_text;
    EXPECT_EQ(drives.lines,
              (std::vector<std::string>{"[",
                                        "  {\"name\": \"C:\\\\\", \"size\": 0, \"time\": null, "
                                        "\"attributes\": \"\", \"directory\": true, "
                                        "\"extended\": true, \"real_name\": true}",
                                        "]"}));
}

TEST_F(CliOutput, ACopyLeavesStdoutEmptyAndEndsWithItsReport) {
    make_directory(rig.right.drive + "/IN");
    write_file(rig.left.drive + "/A.TXT", random_bytes(3000, 1));
    write_file(rig.left.drive + "/B.TXT", random_bytes(3000, 2));

    Process normal;
    ASSERT_EQ(run(normal, {"send", rig.left.drive + "/A.TXT", "C:\\IN"}), 0) << normal.err_text;
    EXPECT_TRUE(normal.lines.empty());
    EXPECT_EQ(normal.out_partial, "");
    EXPECT_TRUE(has_line(normal.err_lines, "Connected to ")) << normal.err_text;
    EXPECT_EQ(last_line(normal).rfind("Ready: 1 item, 2.9 KB in ", 0), 0u) << normal.err_text;

    // Quiet: the report alone.
    Process quiet;
    ASSERT_EQ(run(quiet, {"-q", "send", rig.left.drive + "/B.TXT", "C:\\IN"}), 0) << quiet.err_text;
    EXPECT_TRUE(quiet.lines.empty());
    ASSERT_EQ(quiet.err_lines.size(), 1u) << quiet.err_text;
    EXPECT_EQ(quiet.err_lines[0].rfind("Ready: 1 item, 2.9 KB in ", 0), 0u) << quiet.err_text;

    // Verbose: this computer's requests with their results too; A.TXT is
    // there already, compared and skipped: over the classic protocol by its
    // CRC, over the extended link with real names in its one small-file
    // request, after the other computer has looked up the real name of the
    // directory typed.
    Process verbose;
    ASSERT_EQ(run(verbose, {"send", "--classic", "--verbose", rig.left.drive + "/A.TXT", "C:\\IN"}),
              0)
        << verbose.err_text;
    EXPECT_TRUE(verbose.lines.empty());
    EXPECT_TRUE(has_line(verbose.err_lines, "asked OPEN: 9 bytes")) << verbose.err_text;
    EXPECT_TRUE(has_line(verbose.err_lines, "asked CRC: 4 bytes")) << verbose.err_text;
    EXPECT_FALSE(has_line(verbose.err_lines, "asked WRITE")) << verbose.err_text;
    EXPECT_EQ(last_line(verbose).rfind("Ready: 0 items copied, 1 identical, ", 0), 0u)
        << verbose.err_text;
    Process extended;
    ASSERT_EQ(run(extended, {"send", "--verbose", rig.left.drive + "/A.TXT", "C:\\IN"}), 0)
        << extended.err_text;
    EXPECT_TRUE(has_line(extended.err_lines, "asked XPATH: ")) << extended.err_text;
    EXPECT_TRUE(has_line(extended.err_lines, "asked XNEW: ")) << extended.err_text;
    EXPECT_FALSE(has_line(extended.err_lines, "asked OPEN")) << extended.err_text;
    EXPECT_EQ(last_line(extended).rfind("Ready: 0 items copied, 1 identical, ", 0), 0u)
        << extended.err_text;
}

TEST_F(CliOutput, EachFailedItemIsNamedWithItsReasonBeforeTheReport) {
    make_directory(rig.right.drive + "/IN");
    write_file(rig.right.drive + "/GOOD.TXT", random_bytes(2000, 3));
    write_file(rig.right.drive + "/IN_WAY.TXT", random_bytes(2000, 4));
    // Here a directory is in the way of the file IN_WAY.TXT.
    make_directory(rig.left.drive + "/IN_WAY.TXT");

    Process receive;
    // The last argument is the destination, the four before it are the items. One failed item is
    // enough for exit code 1, even though GOOD.TXT arrives.
    EXPECT_EQ(run(receive, {"receive", "C:\\NO\\SUCH", "C:\\NOPE.TXT", "C:\\GOOD.TXT",
                            "C:\\IN_WAY.TXT", rig.left.drive}),
              1);
    EXPECT_TRUE(receive.lines.empty());
    // GOOD.TXT comes after two items that fail, so this also shows that a failure does not end the
    // run.
    EXPECT_EQ(read_file(rig.left.drive + "/GOOD.TXT"), random_bytes(2000, 3));
    std::vector<std::string> reasons;
    for (const std::string& line : receive.err_lines) {
        if (line.rfind("zoltlink-cli: ", 0) == 0) {
            reasons.push_back(line);
        }
    }
    EXPECT_EQ(reasons,
              (std::vector<std::string>{
                  "zoltlink-cli: C:\\NO\\SUCH: the other computer cannot open the directory "
                  "it is in",
                  "zoltlink-cli: C:\\NOPE.TXT: the other computer has no file or directory of "
                  "this name",
                  "zoltlink-cli: " + rig.left.drive +
                      "/IN_WAY.TXT: this computer could not write it: a directory of this name "
                      "is in the way"}))
        << receive.err_text;
    EXPECT_EQ(last_line(receive), "Some files could not be copied.");

    // A file too large for a DOS size is read here, and refused.
    write_file(rig.left.drive + "/SMALL.TXT", random_bytes(100, 5));
    write_file(rig.left.drive + "/BIG.BIN", {});
    // 1 << 32 is 4,294,967,296, one more than 32 bits can hold. The cast comes first because
    // shifting a plain int that far is undefined. truncate extends the file without 4 GiB having
    // to be written.
    ASSERT_EQ(truncate((rig.left.drive + "/BIG.BIN").c_str(), off_t(1) << 32), 0);
    Process send;
    EXPECT_EQ(
        run(send, {"send", rig.left.drive + "/BIG.BIN", rig.left.drive + "/SMALL.TXT", "C:\\IN"}),
        1);
    EXPECT_TRUE(send.lines.empty());
    EXPECT_TRUE(has_line(send.err_lines,
                         "zoltlink-cli: " + rig.left.drive +
                             "/BIG.BIN: this computer could not read it: it is 4 GiB or larger, "
                             "more than a DOS file can hold"))
        << send.err_text;
    EXPECT_EQ(last_line(send), "Some files could not be copied.");
    // SMALL.TXT follows the refused file, so its arrival shows that the run went on.
    EXPECT_EQ(read_file(rig.right.drive + "/IN/SMALL.TXT"), random_bytes(100, 5));
}

// zoltlink-cli send DATA.BIN into C:\\IN, run on a terminal; its exit code.
int send_on_terminal(const CopyRig& rig, Process& p) {
    // The caller must have written DATA.BIN on the left and made IN on the right.
    return run_to_end(
        p, cli_on_terminal(rig.left, {"send", rig.left.drive + "/DATA.BIN", "C:\\IN"}, ""), RUN_MS);
}

// Everything the terminal showed, lines redrawn in place included.
std::string terminal_text(const Process& p) {
    std::string terminal;
    for (const std::string& line : p.lines) {
        terminal += line + "\n";
    }
    // A line being redrawn ends in no newline, so the last drawing may be found only in
    // out_partial.
    return terminal + p.out_partial;
}

TEST_F(CliOutput, ProgressOnATerminalShowsTheTimeLeft) {
    make_directory(rig.right.drive + "/IN");
    // 300000 / 1024 is 292.97; the pattern below expects 292.9, so the size is cut, not rounded.
    write_file(rig.left.drive + "/DATA.BIN", random_bytes(300000, 6));
    Process p;
    ASSERT_EQ(send_on_terminal(rig, p), 0) << p.err_text;
    const std::string terminal = terminal_text(p);
    // The line drawn in place: bar, percent, file, bytes, speed, time left.
    EXPECT_TRUE(std::regex_search(
        terminal, std::regex("\r\033\\[K\\[[#.]{20}\\] +[0-9]+%  DATA\\.BIN:  [0-9.]+ KB of "
                             "292\\.9 KB   [0-9.]+ KB/s, [0-9]+ s left")))
        << terminal;
}

// A plain TEST, because the fixture starts its rig without options before the body could set any.
TEST(CliProgress, AResumedFileShowsTheSpeedOfWhatCrossesTheLine) {
    // 256 KiB are there already and compare equal in well under a second;
    // counted as sent, they would show tens of KB/s on a line that carries
    // 5.6 KB/s.
    CopyRig rig;
    RigOptions options;
    options.max_baud = 0; // 57,600
    ASSERT_TRUE(rig_start(rig, options));
    const std::vector<u8> data = random_bytes(300000, 7);
    make_directory(rig.right.drive + "/IN");
    write_file(rig.left.drive + "/DATA.BIN", data);
    // The first 262,144 bytes of the same data, which leaves 37,856 to send: about 6.6 s at 5,760
    // bytes a second, time enough for speeds to be shown.
    write_file(rig.right.drive + "/IN/DATA.BIN",
               std::vector<u8>(data.begin(), data.begin() + 256 * 1024));
    Process p;
    ASSERT_EQ(send_on_terminal(rig, p), 0) << p.err_text;
    const std::string terminal = terminal_text(p);
    // Kept in a variable because the iterator only points to the expression and the text; both
    // must outlive the loop.
    const std::regex speed("([0-9.]+) (bytes|KB|MB)/s");
    int speeds = 0;
    for (auto m = std::sregex_iterator(terminal.begin(), terminal.end(), speed);
         m != std::sregex_iterator(); ++m) {
        const double unit = (*m)[2] == "bytes" ? 1 : (*m)[2] == "KB" ? 1024 : 1024 * 1024;
        // 57,600 baud at ten bits a byte is 5,760 bytes a second, and 5 % more is 6,048. So 5.9
        // KB/s (6,042) still passes and 6.0 KB/s (6,144) does not.
        EXPECT_LE(std::stod((*m)[1]) * unit, 5760 * 1.05) << m->str();
        ++speeds;
    }
    // With no speed found the loop would check nothing and the test would pass.
    EXPECT_GT(speeds, 0) << terminal;
    EXPECT_EQ(read_file(rig.right.drive + "/IN/DATA.BIN"), data);
    rig_stop(rig);
}

// A send the other computer could not write: a directory that is not
// there, or a drive it serves read-only, each told as what it is.
TEST(CreateRefusal, TheReasonTellsAMissingDirectoryFromARefusal) {
    const struct {
        const char* name;
        bool read_only;
        const char* destination;
        std::string reason;
    } cases[] = {
        {"no such directory", false, "C:\\NO",
         "C:\\NO\\A.TXT: the other computer could not write it: its directory is not there"},
        {"a read-only drive", true, "C:\\IN",
         "C:\\IN\\A.TXT: the other computer could not write it: it refused to write in this "
         "directory (a read-only drive, or a directory it may not change)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CopyRig rig;
        RigOptions options;
        options.right_serves = false;
        ASSERT_TRUE(rig_start(rig, options));
        make_directory(rig.right.drive + "/IN");
        write_file(rig.left.drive + "/A.TXT", random_bytes(3000, 7));
        options.serve = {"serve", "--drive=C=" + rig.right.drive};
        if (c.read_only) {
            options.serve.push_back("--read-only");
        }
        ASSERT_TRUE(rig_serve(rig, options));
        Process send;
        EXPECT_EQ(
            run_to_end(send,
                       cli_command(rig.left, {"send", rig.left.drive + "/A.TXT", c.destination}),
                       RUN_MS),
            1);
        EXPECT_TRUE(has_line(send.err_lines, "zoltlink-cli: " + c.reason)) << send.err_text;
        EXPECT_EQ(last_line(send), "Some files could not be copied.");
        EXPECT_EQ(file_size(rig.right.drive + "/IN/A.TXT"), -1);
        rig_stop(rig);
    }
}

} // namespace
