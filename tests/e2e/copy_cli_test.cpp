// zoltlink-cli send and receive refuse what they cannot do before they
// connect, and tell a missing other computer by their exit status.
#include "support/copy_rig.h"

#include <gtest/gtest.h>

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

} // namespace
