// zoltlink-cli send and receive refuse what they cannot do before they
// connect, and tell a missing other computer by their exit status.
#include "support/copy_rig.h"
#include "support/unreadable.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace {

// Runs the command line program to its end and checks what can be seen from outside: exit status,
// output, and the requests the serving side logged. Two tests cover runs that fail, with status 2
// for bad arguments and 3 for no connection. The other three start the server with --verbose, run
// one copy, stop the rig, and then take request names or reply lengths from the server's log. The
// stop comes before the reading, so that the server can add nothing more to it.
constexpr int RUN_MS = 60000;

TEST(CopyCommands, BadUsageEndsAtOnce) {
    CopyRig rig;
    ASSERT_TRUE(rig_start(rig));
    // This file exists so that the first two usages fail for their missing destination and their
    // unknown replace value, not for an absent source.
    write_file(rig.left.drive + "/THERE.TXT", {'x'});
    // Each entry needs at least two strings, since args[1] labels the failures. The entries cover
    // a missing destination, an unknown option value, an absent source, a whole root as the source
    // on either side, and a local target directory that does not exist.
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

TEST(CopyCommands, AnyLocalPathIsCopiedBothWaysAndNeverOfferedToTheOtherComputer) {
    CopyRig rig;
    ASSERT_TRUE(rig_start(rig));
    // Outside the left computer's drive C:.
    const std::string photos = rig.dir + "/photos";
    const std::string inbox = rig.dir + "/inbox";
    make_directory(photos);
    make_directory(inbox);
    const std::vector<u8> picture = random_bytes(5000, 3);
    write_file(photos + "/PIC.JPG", picture);
    make_directory(rig.right.drive + "/IN");

    Process sent;
    EXPECT_EQ(run_to_end(sent, cli_command(rig.left, {"send", photos, "C:\\IN"}), RUN_MS), 0)
        << sent.err_text;
    EXPECT_TRUE(read_file(rig.right.drive + "/IN/photos/PIC.JPG") == picture) << sent.err_text;

    Process received;
    EXPECT_EQ(run_to_end(received,
                         cli_command(rig.left, {"receive", "C:\\IN\\photos\\PIC.JPG", inbox}),
                         RUN_MS),
              0)
        << received.err_text;
    EXPECT_TRUE(read_file(inbox + "/PIC.JPG") == picture) << received.err_text;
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
    // Index 6 is a position in the vector cli_command builds, so a change to the order or number
    // of its leading arguments must be followed here. The source file exists, which keeps this run
    // from ending as bad usage with status 2.
    argv[6] = "2"; // --wait
    Process p;
    EXPECT_EQ(run_to_end(p, argv, RUN_MS), 3);
    EXPECT_NE(p.err_text.find("no connection"), std::string::npos) << p.err_text;
    rig_stop(rig);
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
    // The search runs from the back, so the range from rbegin to last_close holds what was served
    // after the last CLOSE. For LIST, CLOSE, X that range is just X, and the earlier LIST does not
    // count. If CLOSE came last, the range is empty and the check below passes.
    const auto last_close = std::find(served.rbegin(), served.rend(), "CLOSE");
    ASSERT_NE(last_close, served.rend()) << rig.server.err_text;
    // After the last file is closed the copy says goodbye: the other
    // computer's directory is not fetched again for a list nobody shows.
    EXPECT_EQ(std::find(served.rbegin(), last_close, "LIST"), last_close) << rig.server.err_text;
}

// Over the classic protocol; over the extended link the same file is one
// REQ_XPUT.
TEST(CopyCommands, ANewFileTakesFourRequestsAfterItsProbeAndIsCheckedBeforeItsClose) {
    CopyRig rig;
    RigOptions options;
    options.serve = {"--verbose", "--classic", "serve"};
    ASSERT_TRUE(rig_start(rig, options));
    make_directory(rig.right.drive + "/IN");
    write_file(rig.left.drive + "/NEW.TXT", random_bytes(3000, 4));
    set_mtime(rig.left.drive + "/NEW.TXT", 1'500'000'000);
    Process p;
    ASSERT_EQ(run_to_end(p, cli_command(rig.left, {"send", rig.left.drive + "/NEW.TXT", "C:\\IN"}),
                         RUN_MS),
              0)
        << p.err_text;
    EXPECT_EQ(read_file(rig.right.drive + "/IN/NEW.TXT"), random_bytes(3000, 4));
    EXPECT_EQ(mtime_of(rig.right.drive + "/IN/NEW.TXT"), 1'500'000'000);
    ASSERT_TRUE(rig_stop(rig));
    // The probe finds nothing; the check reads the file still open for
    // writing, and the one REQ_CLOSE, after it, is the complete one.
    const std::vector<std::string> expected = {"OPEN", "CREATE", "WRITE", "CRC", "CLOSE"};
    EXPECT_EQ(served_requests(rig.server), expected) << rig.server.err_text;
}

// Classic blocks stop at 4,096 bytes; large ones, between two extended
// sides, go on doubling with the speed up to 28 KB.
TEST(CopyCommands, BlocksAreTheSpeedsSizeFromTheFirstOn) {
    const struct {
        u32 max_baud;
        bool classic;
        int block;
    } cases[] = {{921600, true, 4096}, {921600, false, 28672}, {38400, false, 2048}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.max_baud << (c.classic ? " classic" : ""));
        CopyRig rig;
        RigOptions options;
        options.max_baud = c.max_baud;
        options.serve = {"--verbose", "serve"};
        ASSERT_TRUE(rig_start(rig, options));
        const std::vector<u8> data = random_bytes(3 * size_t(c.block) + 100, 3);
        write_file(rig.right.drive + "/DATA.BIN", data);
        Process p;
        std::vector<std::string> command = {"receive", "C:\\DATA.BIN", rig.left.drive};
        if (c.classic) {
            command.insert(command.begin(), "--classic");
        }
        ASSERT_EQ(run_to_end(p, cli_command(rig.left, command), RUN_MS), 0) << p.err_text;
        EXPECT_EQ(read_file(rig.left.drive + "/DATA.BIN"), data);
        ASSERT_TRUE(rig_stop(rig));
        // Each read reply carries the offset and the block.
        std::vector<int> reads = served_lengths(rig.server, "READ");
        ASSERT_FALSE(reads.empty()) << rig.server.err_text;
        std::vector<int> expected(data.size() / size_t(c.block), 4 + c.block);
        expected.push_back(4 + int(data.size() % size_t(c.block)));
        EXPECT_EQ(reads, expected) << rig.server.err_text;
    }
}

// A directory of five files, two of which this computer cannot read: by
// default the copy of the directory ends at the first of them, and the
// report names it with the entries it left; with --keep-going the readable
// files arrive and each unreadable one is named.
TEST(CopyCommands, AnUnreadableFileEndsItsDirectoryUnlessTheCopyKeepsGoing) {
    const std::vector<std::string> readable = {"A.TXT", "C.TXT", "E.TXT"};
    const std::vector<std::string> unreadable = {"B.TXT", "D.TXT"};
    for (const bool keep_going : {false, true}) {
        CopyRig rig;
        ASSERT_TRUE(rig_start(rig));
        const std::string tree = rig.left.drive + "/TREE";
        make_directory(tree);
        for (const auto& name : readable) {
            write_file(tree + "/" + name, random_bytes(3000, 7));
        }
        for (const auto& name : unreadable) {
            write_file(tree + "/" + name, {'x'});
            ASSERT_EQ(chmod((tree + "/" + name).c_str(), 0), 0);
        }
        make_directory(rig.right.drive + "/IN");
        std::vector<std::string> args = {"send", tree, "C:\\IN"};
        if (keep_going) {
            args.insert(args.begin() + 1, "--keep-going");
        }
        Process p;
        EXPECT_EQ(run_to_end(p, bound_by_modes(cli_command(rig.left, args)), RUN_MS), 1)
            << p.err_text;
        std::vector<std::string> named; // the unreadable files the reasons name
        for (const auto& name : unreadable) {
            const std::string reason =
                tree + "/" + name + ": this computer could not read it: Permission denied";
            if (p.err_text.find(reason) != std::string::npos) {
                named.push_back(name);
            }
        }
        int arrived = 0;
        for (const auto& name : readable) {
            const std::string copy = rig.right.drive + "/IN/TREE/" + name;
            arrived += std::filesystem::exists(copy);
            if (keep_going) {
                EXPECT_TRUE(read_file(copy) == random_bytes(3000, 7)) << name << p.err_text;
            }
        }
        const std::string report = last_line(p);
        if (keep_going) {
            EXPECT_EQ(named, unreadable) << p.err_text;
            EXPECT_EQ(report, "Some files could not be copied.");
        } else {
            // The first unreadable file met ends the directory, and the
            // other one is after it: whatever the listing's order, the
            // report counts every entry after it, none of which arrived.
            ASSERT_EQ(named.size(), 1u) << p.err_text;
            const int left = int(readable.size() + unreadable.size()) - 1 - arrived;
            EXPECT_EQ(report, "Some files could not be copied: " + named[0] +
                                  " ended the copy of its directory, " + std::to_string(left) +
                                  (left == 1 ? " entry after it was" : " entries after it were") +
                                  " not copied.")
                << p.err_text;
        }
        rig_stop(rig);
    }
}

} // namespace
