// zoltlink-cli send and receive refuse what they cannot do before they
// connect, and tell a missing other computer by their exit status.
#include "support/copy_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

namespace {

constexpr int RUN_MS = 60000;

TEST(CopyCommands, BadUsageEndsAtOnce) {
    CopyRig rig;
    ASSERT_TRUE(rig_start(rig));
    write_file(rig.left.drive + "/THERE.TXT", {'x'});
    const std::vector<std::vector<std::string>> usages = {
        {"send", rig.left.drive + "/THERE.TXT"},
        {"send", "--replace=maybe", rig.left.drive + "/THERE.TXT", "C:\\IN"},
        {"send", rig.left.drive + "/MISSING.TXT", "C:\\IN"},
        {"send", "/", "C:\\IN"},
        {"receive", "C:\\IN\\A.TXT"},
        {"receive", "C:\\", rig.left.drive},
        {"receive", "C:\\IN\\A.TXT", rig.left.drive + "/MISSING"},
    };
    for (const auto& args : usages) {
        Process p;
        EXPECT_EQ(run_to_end(p, cli_command(rig.left, args), RUN_MS), 2) << args[1];
        EXPECT_TRUE(p.lines.empty()) << args[1];
    }
    rig_stop(rig);
}

TEST(CopyCommands, NoOtherComputerIsNoConnection) {
    CopyRig rig;
    RigOptions options;
    options.right_serves = false;
    ASSERT_TRUE(rig_start(rig, options));
    write_file(rig.left.drive + "/THERE.TXT", {'x'});
    std::vector<std::string> argv =
        cli_command(rig.left, {"send", rig.left.drive + "/THERE.TXT", "C:\\IN"});
    argv[6] = "2"; // --wait
    Process p;
    EXPECT_EQ(run_to_end(p, argv, RUN_MS), 3);
    EXPECT_NE(p.err_text.find("no connection"), std::string::npos) << p.err_text;
    rig_stop(rig);
}

// The requests the server reports having served, by name, in order.
std::vector<std::string> served_requests(const Process& server) {
    std::vector<std::string> names;
    std::istringstream lines(server.err_text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("served ", 0) == 0) {
            names.push_back(line.substr(7, line.find(':') - 7));
        }
    }
    return names;
}

TEST(CopyCommands, SendListsNothingOnTheOtherComputerAfterItsLastFile) {
    CopyRig rig;
    RigOptions options;
    options.serve = {"--verbose", "serve"};
    ASSERT_TRUE(rig_start(rig, options));
    make_directory(rig.right.drive + "/IN");
    write_file(rig.left.drive + "/ONE.TXT", random_bytes(3000, 1));
    write_file(rig.left.drive + "/TWO.TXT", random_bytes(5000, 2));
    Process p;
    ASSERT_EQ(run_to_end(p,
                         cli_command(rig.left, {"send", rig.left.drive + "/ONE.TXT",
                                                rig.left.drive + "/TWO.TXT", "C:\\IN"}),
                         RUN_MS),
              0)
        << p.err_text;
    EXPECT_EQ(read_file(rig.right.drive + "/IN/TWO.TXT"), random_bytes(5000, 2));
    ASSERT_TRUE(rig_stop(rig));
    const std::vector<std::string> served = served_requests(rig.server);
    const auto last_close = std::find(served.rbegin(), served.rend(), "CLOSE");
    ASSERT_NE(last_close, served.rend()) << rig.server.err_text;
    // After the last file is closed the copy says goodbye: the other
    // computer's directory is not fetched again for a list nobody shows.
    EXPECT_EQ(std::find(served.rbegin(), last_close, "LIST"), last_close) << rig.server.err_text;
}

} // namespace
