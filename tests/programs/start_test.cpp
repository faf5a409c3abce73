// The programs as a shell starts them: help and version print and exit
// without opening a window or a port, and the window without a display
// says so in one line instead of aborting.
#include "support/process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string WINDOW = ZL_BINARY_DIR "/src/shell/zoltlink";
const std::string CLI = ZL_BINARY_DIR "/src/shell/cli/zoltlink-cli";

struct Outcome {
    int exit_code;
    std::vector<std::string> out;
    std::string err;
};

// Runs argv with no display at all, unless env sets one: env holds
// NAME=VALUE words for env(1).
Outcome run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv = {"/usr/bin/env",    "-u", "DISPLAY",        "-u",
                                     "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM"};
    argv.insert(argv.end(), env.begin(), env.end());
    argv.insert(argv.end(), args.begin(), args.end());
    Process p;
    EXPECT_TRUE(process_start(p, argv));
    Outcome r{process_wait(p, 60000), p.lines, p.err_text};
    if (r.exit_code < 0) {
        process_stop(p, 5000);
    }
    return r;
}

int line_count(const std::string& text) {
    int lines = 0;
    for (char c : text) {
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
    const Case cases[] = {
        {{WINDOW, "--help"}, "Usage: zoltlink [OPTION]..."},
        {{WINDOW, "-h"}, "Usage: zoltlink [OPTION]..."},
        {{WINDOW, "--version"}, "zoltlink" + version},
        {{WINDOW, "-V"}, "zoltlink" + version},
        {{WINDOW, "-geometry", "620x420", "--version"}, "zoltlink" + version},
        {{CLI, "--version"}, "zoltlink-cli" + version},
        {{CLI, "-V"}, "zoltlink-cli" + version},
        {{CLI, "--help"},
         "Usage: zoltlink-cli [--port DEVICE|COMn] [--wait SECONDS] COMMAND [ARGS]"},
        {{CLI, "-h"}, "Usage: zoltlink-cli [--port DEVICE|COMn] [--wait SECONDS] COMMAND [ARGS]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const Outcome r = run(c.args);
        EXPECT_EQ(r.exit_code, 0);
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

} // namespace
