// zoltlink-cable's command line, given to the program itself: the forms it
// takes make the ends where they are asked for; the forms it refuses exit 2
// before making anything, naming the option and the value. Its --help
// lists the options the manual and the completion tell of.
#include "support/manual_text.h"
#include "support/process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// ZL_BINARY_DIR must expand to a string literal, since it is joined to the rest of the path at
// compile time.
const std::string CABLE = ZL_BINARY_DIR "/tools/cable/zoltlink-cable";
// The limit passed to every wait and stop in these tests, so a cable that hangs ends in a failed
// check.
constexpr int WAIT_MS = 20000;

// Labels a case in failure messages. A space goes before a word once text holds something, so
// {"ends", "--extra", "2"} becomes "ends --extra 2" and an empty list gives "".
std::string joined(const Words& words) {
    std::string text;
    for (const std::string& w : words) {
        text += (text.empty() ? "" : " ") + w;
    }
    return text;
}

// Runs the cable in dir, so that a relative DIR lands there.
bool start_in(Process& p, const std::string& dir, const Words& args) {
    // env changes to dir and then replaces itself with the cable, so the exit status seen through
    // p is the cable's own, and the test's working directory stays as it was.
    Words argv = {"/usr/bin/env", "-C", dir, CABLE};
    argv.insert(argv.end(), args.begin(), args.end());
    return process_start(p, argv);
}

using CableCommandLine = TempDir;

TEST_F(CableCommandLine, TheFormsItTakesMakeTheEndsInDir) {
    const struct {
        Words args;
        std::string ends; // the directory of the ends, under the test's
        // How many of the links X1, X2 and so on must exist; 0 where the case gives no --extra.
        int extra;
    } cases[] = {
        {{"ends"}, "ends", 0},
        // Options after DIR, their values as the next word or joined by "=".
        {{"ends", "--extra", "2"}, "ends", 2},
        {{"--extra=3", "ends"}, "ends", 3},
        {{"--max-baud=57600", "--noise", "0.001", "ends", "--seed=7", "--latency=16", "--timeout",
          "30"},
         "ends",
         0},
        // The bounds, and a probability as "%g" writes a small one.
        {{"ends", "--latency", "60000", "--max-baud", "4294967295", "--noise=1e-05", "--extra=8",
          "--seed=18446744073709551615", "--timeout=31536000"},
         "ends",
         8},
        {{"--latency=0", "--noise=1", "--noise=.5", "--timeout=0.5", "ends"}, "ends", 0},
        // A long option is known by any beginning that is its own.
        {{"--ext=1", "--lat=1", "ends"}, "ends", 1},
        // "--" ends the options: what follows is DIR, dashes and all.
        {{"--", "-ends"}, "-ends", 0},
        {{"--extra=1", "--", "--extra=2"}, "--extra=2", 1},
    };
    // The cases share one dir and most of them use the same name "ends", so each cable has to be
    // stopped, and its directory gone, before the next one starts.
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.args));
        const std::string ends = dir + "/" + c.ends;
        Process p;
        ASSERT_TRUE(start_in(p, dir, c.args));
        // The links are looked at after "ready" has been printed; checking sooner would race with
        // the cable making them.
        ASSERT_TRUE(process_wait_line(p, "ready", WAIT_MS)) << p.err_text;
        for (const char* end : {"A", "B"}) {
            EXPECT_TRUE(fs::is_symlink(ends + "/" + end)) << end;
        }
        // Counts to 9, one past the largest --extra accepted, so a surplus link is noticed too.
        // With extra = 2, X1 and X2 must be links and X3 to X9 must not; is_symlink gives false
        // for a path that does not exist.
        for (int i = 1; i <= 9; ++i) {
            const std::string x = ends + "/X" + std::to_string(i);
            EXPECT_EQ(fs::is_symlink(x), i <= c.extra) << x;
        }
        EXPECT_EQ(process_stop(p, WAIT_MS), 0) << p.err_text;
        // Nothing is sent through the cable, so the three counts are 0 even in the case with
        // --noise=1. The text is searched, not compared whole, so other messages may stand around
        // this line.
        EXPECT_NE(p.err_text.find("A->B carried 0 corrupted 0 lost 0\n"), std::string::npos)
            << p.err_text;
        // The directory it made goes with it.
        EXPECT_FALSE(fs::exists(ends));
    }
}

// Several values lie just outside a bound that the test above accepts: 60001, 4294967296, 9 and
// 18446744073709551616 are each one more than the largest value taken there.
TEST_F(CableCommandLine, TheFormsItRefusesAreNamedInOneLine) {
    const struct {
        Words args;
        std::string message;
    } cases[] = {
        {{}, "no directory given for the cable's ends"},
        {{"--latency=16", "--extra", "2"}, "no directory given for the cable's ends"},
        {{"ends", "more"}, "unexpected argument 'more'"},
        {{"--", "ends", "--extra=2"}, "unexpected argument '--extra=2'"},
        {{"ends", "--latency"}, "option '--latency' needs a value"},
        {{"--bogus", "ends"}, "unknown option '--bogus'"},
        {{"ends", "-x"}, "unknown option '-x'"},
        {{"ends", "--help=yes"}, "option '--help' takes no value"},
        {{"ends", "--latency=60001"},
         "--latency takes a whole number of milliseconds from 0 to 60000, not '60001'"},
        {{"--latency", "-1", "ends"},
         "--latency takes a whole number of milliseconds from 0 to 60000, not '-1'"},
        {{"--latency=1.5", "ends"},
         "--latency takes a whole number of milliseconds from 0 to 60000, not '1.5'"},
        {{"--latency=", "ends"},
         "--latency takes a whole number of milliseconds from 0 to 60000, not ''"},
        {{"--max-baud", "fast", "ends"}, "--max-baud takes a whole number of baud, not 'fast'"},
        {{"--max-baud=4294967296", "ends"},
         "--max-baud takes a whole number of baud, not '4294967296'"},
        {{"--max-baud= 9600", "ends"}, "--max-baud takes a whole number of baud, not ' 9600'"},
        {{"--noise=1.5", "ends"}, "--noise takes a probability from 0 to 1, not '1.5'"},
        {{"--noise=-0.1", "ends"}, "--noise takes a probability from 0 to 1, not '-0.1'"},
        {{"--noise=nan", "ends"}, "--noise takes a probability from 0 to 1, not 'nan'"},
        {{"--noise=0x0.1", "ends"}, "--noise takes a probability from 0 to 1, not '0x0.1'"},
        {{"--extra=9", "ends"}, "--extra takes a whole number of ports from 0 to 8, not '9'"},
        {{"--seed=-1", "ends"}, "--seed takes a whole number, not '-1'"},
        {{"--seed=18446744073709551616", "ends"},
         "--seed takes a whole number, not '18446744073709551616'"},
        {{"--timeout=inf", "ends"},
         "--timeout takes a number of seconds from 0 to 31536000, not 'inf'"},
        {{"--timeout=1e30", "ends"},
         "--timeout takes a number of seconds from 0 to 31536000, not '1e30'"},
        {{"--timeout", "-1", "ends"},
         "--timeout takes a number of seconds from 0 to 31536000, not '-1'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.args));
        Process p;
        ASSERT_TRUE(start_in(p, dir, c.args));
        // The cable is not stopped here: it must exit by itself.
        EXPECT_EQ(process_wait(p, WAIT_MS), 2);
        EXPECT_TRUE(p.lines.empty());
        // Compared whole, so a second complaint or any additional text fails the case. For
        // {"ends", "-x"} the first line must be "zoltlink-cable: unknown option '-x'".
        EXPECT_EQ(p.err_text, "zoltlink-cable: " + c.message +
                                  "\nTry 'zoltlink-cable --help' for more information.\n");
        // Matters most where a usable DIR comes before the fault, as in {"ends", "more"}: the
        // directory must not be made before the remaining words are checked.
        EXPECT_FALSE(fs::exists(dir + "/ends"));
    }
}

// The ends are links the cable makes and removes; whatever else stands
// where one would go is not its own, and it stays as it was. Only a link to
// a pseudo-terminal, which a killed cable leaves, is taken over.
TEST_F(CableCommandLine, PathsTakenByWhatItDidNotMakeAreRefused) {
    const std::string ends = dir + "/ends";
    const struct {
        std::string taken; // the path a test puts something at
        std::string kind;  // "file", "directory", "link"
    } cases[] = {
        {"A", "file"},
        {"B", "directory"},
        {"B", "link"},
        {"X2", "file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.taken + " " + c.kind);
        fs::create_directories(ends);
        const std::string path = ends + "/" + c.taken;
        if (c.kind == "file") {
            std::ofstream(path) << "mine";
        } else if (c.kind == "directory") {
            fs::create_directory(path);
        } else {
            fs::create_symlink(dir + "/elsewhere", path);
        }
        Process p;
        ASSERT_TRUE(start_in(p, dir, {"ends", "--extra=2"}));
        const int code = process_wait(p, WAIT_MS);
        if (code < 0) {
            process_stop(p, WAIT_MS);
        }
        EXPECT_EQ(code, 2);
        EXPECT_TRUE(p.lines.empty()) << "never ready";
        EXPECT_NE(p.err_text.find("zoltlink-cable: ends/" + c.taken + " is taken"),
                  std::string::npos)
            << p.err_text;
        std::vector<std::string> there;
        for (const auto& e : fs::directory_iterator(ends)) {
            there.push_back(e.path().filename().string());
        }
        EXPECT_EQ(there, std::vector<std::string>{c.taken}) << "nothing made, nothing removed";
        if (c.kind == "file") {
            EXPECT_EQ(file_text(path), "mine");
        }
        fs::remove_all(ends);
    }
    // What a killed cable leaves.
    fs::create_directories(ends);
    fs::create_symlink("/dev/pts/4096", ends + "/A");
    Process p;
    ASSERT_TRUE(start_in(p, dir, {"ends"}));
    ASSERT_TRUE(process_wait_line(p, "ready", WAIT_MS)) << p.err_text;
    EXPECT_EQ(process_stop(p, WAIT_MS), 0) << p.err_text;
}

// Takes the option names from the help's own output and looks each one up in the two files, then
// compares the whole list with the expected one.
TEST(CableOptions, EveryOptionOfItsHelpIsInTheManualAndTheCompletion) {
    Process p;
    ASSERT_TRUE(process_start(p, {CABLE, "--help"}));
    ASSERT_EQ(process_wait(p, WAIT_MS), 0);
    const std::string manual = file_text(ZL_SOURCE_DIR "/src/res/man/zoltlink-cable.1");
    const std::string completion = file_text(ZL_SOURCE_DIR "/src/res/completion/zoltlink-cable");
    // Stops at once when a text is empty, which would otherwise give a failure for every option
    // below.
    ASSERT_FALSE(manual.empty());
    ASSERT_FALSE(completion.empty());
    // "  -h, --help   ..." or "      --latency=MS   ...".
    const std::regex option_line("^  (-(.), |    )--([a-z-]+)");
    std::vector<std::string> names;
    for (const std::string& line : p.lines) {
        std::smatch m;
        // Lines that do not introduce an option, such as running text, are skipped. "  -h, --help"
        // gives m[2] = "h" and m[3] = "help"; "      --latency=MS" leaves m[2] unmatched, and m[3]
        // ends before the "=", giving "latency".
        if (!std::regex_search(line, m, option_line)) {
            continue;
        }
        const std::string name = m[3];
        names.push_back(name);
        SCOPED_TRACE(name);
        // Each option has its own paragraph.
        const std::string heading = roff_option(name, m[2].matched ? m[2].str()[0] : 0);
        // Either macro will do: .BR with nothing after the heading, or .BI with a quoted part
        // following it. The newline in front and the characters behind keep the heading from
        // matching inside a longer one.
        EXPECT_TRUE(manual.find("\n.BR " + heading + "\n") != std::string::npos ||
                    manual.find("\n.BI " + heading + " \"") != std::string::npos)
            << heading;
        // The name can go into the pattern unescaped because option_line lets through just small
        // letters and dashes. The character required on each side stops one option from being
        // found inside a longer one.
        EXPECT_TRUE(std::regex_search(completion, std::regex("[ \"]--" + name + "[ =\"]")));
    }
    // Also catches a help text in which no line matched, when the loop would have checked nothing.
    // The order counts: a new option has to be added here at its place in the help.
    EXPECT_EQ(names, (Words{"max-baud", "noise", "extra", "seed", "latency", "timeout", "help",
                            "version"}));
}

} // namespace
