// The programs as a shell starts them: help and version print and exit
// without opening a window or a port, and the window without a display
// says so in one line instead of aborting.
#include "support/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Each test hands argument lists to run(), which starts the real program through env(1), waits for
// it to end and gives back its exit code and both output streams for the checks. These paths are
// joined to ZL_BINARY_DIR as adjacent literals, so that macro has to be a string literal.
const std::string WINDOW = ZL_BINARY_DIR "/src/shell/zoltlink";
const std::string CLI = ZL_BINARY_DIR "/src/cli/zoltlink-cli";
const std::string CABLE = ZL_BINARY_DIR "/tools/cable/zoltlink-cable";

// Standard output is kept as separate lines, standard error as one raw text, so a test can compare
// its line breaks too. A negative exit_code means that the wait gave no exit status.
struct Outcome {
    int exit_code;
    std::vector<std::string> out;
    std::string err;
};

// Runs argv with no display at all, unless env sets one: env holds
// NAME=VALUE words for env(1).
Outcome run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    // Each -u takes a variable out of the inherited environment, so the result is the same on a
    // desktop as on a machine with no display.
    std::vector<std::string> argv = {"/usr/bin/env",    "-u", "DISPLAY",        "-u",
                                     "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM"};
    // The order matters to env(1): its options come first, then NAME=VALUE words, then the
    // program. DISPLAY=:7319 in env therefore sets again what -u DISPLAY has just removed.
    argv.insert(argv.end(), env.begin(), env.end());
    argv.insert(argv.end(), args.begin(), args.end());
    Process p;
    EXPECT_TRUE(process_start(p, argv));
    // Braced initializers are evaluated from left to right, so the wait is over before the output
    // is copied. Reordering the members of Outcome would break that.
    Outcome r{process_wait(p, 60000), p.lines, p.err_text};
    // The process is stopped here, but the negative code stays in r and fails the caller's check
    // of exit_code. Anything printed during the stop is not in r, which was filled before.
    if (r.exit_code < 0) {
        process_stop(p, 5000);
    }
    return r;
}

int line_count(const std::string& text) {
    int lines = 0;
    for (char c : text) {
        // The comparison adds 1 for a newline and 0 otherwise, so an unfinished last line is not
        // counted: "a\nb" gives 1. A test that expects 1 also expects the message to end its line.
        lines += c == '\n';
    }
    return lines;
}

TEST(ProgramStart, HelpAndVersionPrintOnStdoutAndExitWithoutADisplay) {
    const std::string version = std::string(" (ZOLT Link) ") + ZL_VERSION;
    struct Case {
        std::vector<std::string> args;
        std::string first_line;
    };
    // Some cases put --help or --version beside words that are refused on their own, such as
    // --wait abc or --latency=x, and still expect exit 0.
    const Case cases[] = {
        {{WINDOW, "--help"}, "Usage: zoltlink [OPTION]..."},
        {{WINDOW, "-h"}, "Usage: zoltlink [OPTION]..."},
        {{WINDOW, "--version"}, "zoltlink" + version},
        {{WINDOW, "-V"}, "zoltlink" + version},
        {{WINDOW, "-geometry", "620x420", "--version"}, "zoltlink" + version},
        {{CLI, "--version"}, "zoltlink-cli" + version},
        {{CLI, "-V"}, "zoltlink-cli" + version},
        {{CLI, "--help"}, "Usage: zoltlink-cli [OPTION]... COMMAND [ARGUMENT]..."},
        {{CLI, "-h"}, "Usage: zoltlink-cli [OPTION]... COMMAND [ARGUMENT]..."},
        // Wherever they come, and whatever follows them.
        {{CLI, "list", "C:\\", "--help", "--wait", "abc"},
         "Usage: zoltlink-cli [OPTION]... COMMAND [ARGUMENT]..."},
        {{CLI, "send", "-V"}, "zoltlink-cli" + version},
        {{CABLE, "--version"}, "zoltlink-cable" + version},
        {{CABLE, "-V"}, "zoltlink-cable" + version},
        {{CABLE, "--help"}, "Usage: zoltlink-cable [OPTION]... DIR"},
        {{CABLE, "-h"}, "Usage: zoltlink-cable [OPTION]... DIR"},
        {{CABLE, "/nonexistent/ends", "-h", "--latency=x"},
         "Usage: zoltlink-cable [OPTION]... DIR"},
        {{CABLE, "--extra=2", "--version", "one", "two"}, "zoltlink-cable" + version},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const Outcome r = run(c.args);
        EXPECT_EQ(r.exit_code, 0);
        // ASSERT, because out[0] of an empty vector is undefined; a failure here leaves the test
        // and skips the remaining cases.
        ASSERT_FALSE(r.out.empty());
        EXPECT_EQ(r.out[0], c.first_line);
        EXPECT_EQ(r.err, "");
    }
}

TEST(ProgramStart, WindowWithoutADisplaySaysSoInOneLine) {
    // No platform named (Qt picks xcb) or xcb named: either way there is
    // nothing to connect to.
    for (const std::vector<std::string>& env :
         {std::vector<std::string>{}, std::vector<std::string>{"QT_QPA_PLATFORM=xcb"}}) {
        SCOPED_TRACE(env.empty() ? "platform unset" : env[0]);
        const Outcome r = run({WINDOW}, env);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(line_count(r.err), 1) << r.err;
        // With a start position of 0, rfind can match only at the beginning, so this checks a
        // prefix without searching the rest.
        EXPECT_EQ(r.err.rfind("zoltlink: no display", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("DISPLAY"), std::string::npos) << r.err;
    }
}

TEST(ProgramStart, WindowNamesTheDisplayItCannotReach) {
    // A display number with no server behind it.
    const Outcome r = run({WINDOW}, {"DISPLAY=:7319", "QT_QPA_PLATFORM=xcb"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(line_count(r.err), 1) << r.err;
    EXPECT_EQ(r.err.rfind("zoltlink: cannot open the window: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(":7319"), std::string::npos) << r.err;
}

TEST(ProgramStart, TheWindowTakesOnlyQtsOptionsBesideItsOwn) {
    // The last word of each case is the one refused, and the trace below shows it. In the final
    // case offscreen is used up as the value of -platform, which leaves --display as the only
    // error.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{WINDOW, "--bogus"}, "zoltlink: unknown option '--bogus'"},
        {{WINDOW, "-x"}, "zoltlink: unknown option '-x'"},
        {{WINDOW, "notes.txt"}, "zoltlink: unexpected argument 'notes.txt'"},
        {{WINDOW, "--", "-V"}, "zoltlink: unexpected argument '-V'"},
        {{WINDOW, "-geometry"}, "zoltlink: option '-geometry' needs a value"},
        {{WINDOW, "-platform", "offscreen", "--display"},
         "zoltlink: option '--display' needs a value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const Outcome r = run(c.args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_TRUE(r.out.empty());
        // The whole text is compared, so one extra warning on standard error fails the case.
        EXPECT_EQ(r.err, c.message + "\nTry 'zoltlink --help' for more information.\n");
    }
    // The value of Qt's option is not taken for an option of the window's.
    const Outcome r = run({WINDOW, "-title", "-V", "-style=fusion", "--version"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(r.out.size(), 1u);
    EXPECT_EQ(r.out[0], std::string("zoltlink (ZOLT Link) ") + ZL_VERSION);
}

// zoltlink-cli refuses a bad command line before it opens a port: exit 2,
// the reason and the hint to --help on stderr, nothing on stdout.
TEST(ProgramStart, ABadCommandLineIsRefusedBeforeAnyPortOpens) {
    // A writable array and not a pointer to a literal, because mkdtemp replaces the X characters
    // in place.
    char dir[] = "/tmp/zl-usage.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string base = dir;
    std::filesystem::create_directories(base + "/config/zoltlink");
    std::filesystem::create_directories(base + "/disk/IN");
    std::ofstream(base + "/disk/A.TXT") << "a";
    // The temporary stream closes at the end of this statement, so the settings are on disk before
    // a program starts. They make the disk directory drive C, which is why sending that directory
    // is expected to be refused as a whole drive.
    std::ofstream(base + "/config/zoltlink/ZOLTLINK.INI")
        << "[Drives]\nC=" << base << "/disk\n[Ports]\nCOM1=/nonexistent\n";
    const std::string disk = base + "/disk";
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--wait", "abc", "list"}, "--wait takes a whole number of seconds, not 'abc'"},
        {{"list", "--wait", "-5"}, "--wait takes a whole number of seconds, not '-5'"},
        {{"--bogus"}, "unknown option '--bogus'"},
        {{}, "no command given; the commands are serve, list, send, receive, ping and ports"},
        {{"ping", "many"}, "ping takes a count from 1 up, not 'many'"},
        {{"ping", "0"}, "ping takes a count from 1 up, not '0'"},
        {{"list", "/tmp/x"},
         "'/tmp/x' is written as a path of this computer; the other computer's paths are DOS "
         "paths, such as C:\\tmp\\x"},
        {{"send", disk + "/A.TXT", "/incoming"},
         "'/incoming' is written as a path of this computer; the other computer's paths are "
         "DOS paths, such as C:\\incoming"},
        {{"send", disk + "/A.TXT", ""}, "send needs the other computer's directory to copy into"},
        {{"send", disk + "/MISSING.TXT", "C:\\IN"},
         disk + "/MISSING.TXT: No such file or directory"},
        {{"send", disk, "C:\\IN"}, disk + " is a whole drive; name what in it to send"},
        // A path on no drive is sent from a drive of its own, but never a
        // whole one.
        {{"send", "/", "C:\\IN"}, "/ is a whole drive; name what in it to send"},
        {{"receive", "C:\\IN\\A.TXT", disk + "/MISSING"},
         disk + "/MISSING: No such file or directory"},
        {{"receive", "C:\\IN\\A.TXT", disk + "/A.TXT"}, disk + "/A.TXT: Not a directory"},
        {{"receive", "C:\\", disk + "/IN"},
         "'C:\\' is no file or directory of the other computer; name one such as C:\\DOCS"},
        {{"receive", "/docs/a.txt", disk + "/IN"},
         "'/docs/a.txt' is written as a path of this computer; the other computer's paths are "
         "DOS paths, such as C:\\docs\\a.txt"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {CLI};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The message labels the case because args can be empty, and back() on an empty vector is
        // undefined.
        SCOPED_TRACE(c.message);
        // The settings come from the temporary directory, so the drives and ports of the user
        // running the test play no part.
        const Outcome r = run(args, {"XDG_CONFIG_HOME=" + base + "/config"});
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(r.err, "zoltlink-cli: " + c.message +
                             "\nTry 'zoltlink-cli --help' for more information.\n");
    }
    // The loop uses only EXPECT checks, so a failed case still reaches this removal.
    std::filesystem::remove_all(base);
}

} // namespace
