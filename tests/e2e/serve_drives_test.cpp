// What zoltlink-cli serve gives the other computer: its home directory
// unless the settings or the command line say otherwise, never the whole
// file system by accident, and nothing to change on a read-only drive.
#include "support/copy_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Upper limits, not expected durations: RUN_MS bounds a whole command with its connecting and
// copying, START_MS only the wait until serve says that it is looking for the other computer.
constexpr int RUN_MS = 120000;
constexpr int START_MS = 10000;

// The right computer serves with these arguments after its options and
// this environment before them; the left one runs commands.
class ServeDrives : public ::testing::Test {
  protected:
    CopyRig rig;

    void SetUp() override {
        RigOptions options;
        // Each test starts the server itself, because the settings have to be written and the
        // arguments chosen before serve runs.
        options.right_serves = false;
        ASSERT_TRUE(rig_start(rig, options));
    }
    void TearDown() override { rig_stop(rig); }

    void write_settings(const RigSide& side, const std::string& text) {
        // Opening the stream truncates the file, so text is the complete settings: a section left
        // out here is absent for serve, whatever the file held before.
        std::ofstream(side.config + "/zoltlink/ZOLTLINK.INI") << text;
    }
    bool serve(const std::vector<std::string>& args, const std::string& home = "") {
        std::vector<std::string> argv = cli_command(rig.right, {"serve"});
        argv.insert(argv.end(), args.begin(), args.end());
        if (!home.empty()) {
            // The program is at index 2 of what cli_command returns. At index 1 the assignment
            // stands before it and changes its environment; behind it, HOME=... would be an
            // argument of serve.
            argv.insert(argv.begin() + 1, "HOME=" + home);
        }
        // True only once "Looking" has appeared on stderr, so a server that starts but finds no
        // drive to serve makes this false.
        return process_start(rig.server, argv) &&
               process_wait_line(rig.server, "Looking", START_MS, nullptr, Stream::err);
    }
    // The names the left computer's list prints for a directory there.
    std::vector<std::string> listed(const std::string& dos, int* code) {
        Process p;
        *code = run_to_end(p, cli_command(rig.left, {"list", dos}), RUN_MS);
        std::vector<std::string> names;
        for (const std::string& line : p.lines) {
            // The name ends at the first blank. A line without one, such as "C:\" in the list of
            // drives, is kept whole, since find then gives npos. A name with a blank in it would
            // be cut, so the tests use none.
            names.push_back(line.substr(0, line.find(' ')));
        }
        return names;
    }
};

TEST_F(ServeDrives, WithoutDrivesInTheSettingsCIsTheHomeDirectory) {
    const std::string home = rig.dir + "/home";
    make_directory(home + "/DOCS");
    write_file(home + "/NOTE.TXT", {'n'});
    // No section "Drives" at all: this is what makes serve fall back to the home directory.
    write_settings(rig.right, "[Ports]\nMaxBaud=921600\n");
    ASSERT_TRUE(serve({}, home));
    int code = -1;
    EXPECT_EQ(listed("C:\\", &code), (std::vector<std::string>{"DOCS", "NOTE.TXT"}));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(listed("", &code), std::vector<std::string>{"C:\\"}) << "one drive only";
}

// The home's keys and shell settings are not the other computer's to see.
TEST_F(ServeDrives, HiddenFilesAreServedOnlyWhenAsked) {
    const std::string home = rig.dir + "/home";
    make_directory(home + "/.ssh");
    write_file(home + "/.ssh/id_rsa", {'k'});
    write_file(home + "/NOTE.TXT", {'n'});
    write_settings(rig.right, "[Ports]\nMaxBaud=921600\n");
    const struct {
        std::vector<std::string> args;
        // NOTE.TXT alone makes 1; with .ssh shown as well it is 2. The checks below also use 2 to
        // mean that hidden files are served.
        std::size_t listed;
    } cases[] = {{{}, 1}, {{"--hidden"}, 2}};
    // The order of the cases matters: the second one leaves id_rsa on the left drive, where the
    // first expects no such file.
    for (const auto& c : cases) {
        ASSERT_TRUE(serve(c.args, home));
        int code = -1;
        std::vector<std::string> names = listed("C:\\", &code);
        EXPECT_EQ(names.size(), c.listed);
        EXPECT_NE(std::find(names.begin(), names.end(), "NOTE.TXT"), names.end());
        Process receive;
        // Asks for the hidden file by its full path, since leaving it out of the listing alone
        // would not keep it from a computer that knows the name.
        int received = run_to_end(
            receive,
            cli_command(rig.left, {"receive", "--replace=yes", "C:\\.ssh\\id_rsa", rig.left.drive}),
            RUN_MS);
        EXPECT_EQ(received == 0, c.listed == 2) << last_line(receive);
        EXPECT_EQ(file_size(rig.left.drive + "/id_rsa"), c.listed == 2 ? 1 : -1);
        // The next round starts its server in the same rig.server and on the same port, so this
        // one has to end first.
        process_stop(rig.server, RUN_MS);
    }
}

// Before it looks for the other computer, serve says what it gives it.
TEST_F(ServeDrives, ServeSaysWhatItSharesAsItStarts) {
    const std::string home = rig.dir + "/home";
    make_directory(home + "/pub");
    // D lies inside C and only D is read-only, which calls for the warning. Hidden names C alone,
    // so D leaves its hidden files out although C shows them.
    write_settings(rig.right, "[Drives]\nC=~\nD=~/pub\nReadOnly=D\nHidden=C\n");
    ASSERT_TRUE(serve({}, home));
    // serve() has returned, so "Looking" has been seen; the lines about the drives must be there
    // by now, without any further waiting.
    const std::string said = rig.server.err_text;
    for (const std::string& line :
         {"zoltlink-cli: C: " + home + ", read-write, hidden files shown.\n",
          "zoltlink-cli: D: " + home + "/pub, read-only, hidden files left out.\n",
          std::string("zoltlink-cli: warning: D: is read-only, but the other computer can change "
                      "it through C:, which is writable.\n")}) {
        EXPECT_NE(said.find(line), std::string::npos) << said;
    }
}

// One unusable drive is only left out; serve ends with status 2 when none remains. In the second
// case the settings name a good C:, but --drive replaces it, so the bad path on the command line
// leaves nothing.
TEST_F(ServeDrives, NoUsableDriveEndsServeWithTheReasons) {
    write_file(rig.dir + "/plain", {'p'});
    const struct {
        std::string settings;
        std::vector<std::string> args;
        std::vector<std::string> said;
    } cases[] = {
        {"[Drives]\nC=share\nD=~/nothing\nE=" + rig.dir + "/plain\n",
         {},
         {"C=share is left out: share is not an absolute path.",
          "D=~/nothing is left out: " + rig.dir + "/nothing does not exist.",
          "E=" + rig.dir + "/plain is left out: " + rig.dir + "/plain is not a directory.",
          "no drive to serve"}},
        {"[Drives]\nC=" + rig.right.drive + "\n",
         {"--drive", "C=relative"},
         {"C=relative is left out: relative is not an absolute path.", "no drive to serve"}},
        {"[Ports]\nMaxBaud=921600\n",
         {"HOME=/"},
         {"the home directory is the root (/)", "no drive to serve"}},
    };
    for (const auto& c : cases) {
        write_settings(rig.right, c.settings);
        std::vector<std::string> argv = cli_command(rig.right, {"serve"});
        // An argument HOME=... sets the home in place of the rig's.
        bool own_home = !c.args.empty() && c.args[0].rfind("HOME=", 0) == 0;
        // own_home counts as 0 or 1 here: for {"HOME=/"} the copy starts at the end and serve gets
        // no argument, for {"--drive", "C=relative"} it gets both.
        argv.insert(argv.end(), c.args.begin() + own_home, c.args.end());
        argv.insert(argv.begin() + 1, own_home ? c.args[0] : "HOME=" + rig.dir);
        Process p;
        EXPECT_EQ(run_to_end(p, argv, RUN_MS), 2) << c.settings;
        EXPECT_TRUE(p.lines.empty()) << "it never started serving";
        for (const std::string& part : c.said) {
            EXPECT_NE(p.err_text.find(part), std::string::npos) << p.err_text;
        }
    }
}

TEST_F(ServeDrives, DrivesOnTheCommandLineReplaceTheSettingsAndReadOnlyKeepsThemAsTheyAre) {
    const std::string folder = rig.dir + "/folder";
    make_directory(folder);
    write_file(folder + "/KEEP.TXT", {'o', 'l', 'd'});
    // Lies on the drive the settings name, so it would turn up in a listing if that drive were
    // still served.
    write_file(rig.right.drive + "/SETTINGS.TXT", {'s'});
    write_file(rig.left.drive + "/KEEP.TXT", {'n', 'e', 'w', '!'});
    write_file(rig.left.drive + "/NEW.TXT", {'x'});
    ASSERT_TRUE(serve({"--drive", "D=" + folder, "--read-only"}));

    int code = -1;
    EXPECT_EQ(listed("", &code), std::vector<std::string>{"D:\\"});
    EXPECT_EQ(listed("D:\\", &code), std::vector<std::string>{"KEEP.TXT"});

    Process send;
    // With --replace=yes the existing file raises no question, so the drive has to refuse both the
    // replacing of KEEP.TXT and the creating of NEW.TXT.
    EXPECT_EQ(
        run_to_end(send,
                   cli_command(rig.left, {"send", "--replace=yes", rig.left.drive + "/KEEP.TXT",
                                          rig.left.drive + "/NEW.TXT", "D:\\"}),
                   RUN_MS),
        1);
    EXPECT_EQ(last_line(send), "Some files could not be copied.");
    Process mkdir;
    make_directory(rig.left.drive + "/SUB");
    EXPECT_EQ(
        run_to_end(mkdir, cli_command(rig.left, {"send", rig.left.drive + "/SUB", "D:\\"}), RUN_MS),
        1);
    std::vector<std::string> there;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        there.push_back(e.path().filename().string());
    }
    // Exactly one entry: neither NEW.TXT nor SUB was made, and no partly written file stayed
    // behind.
    EXPECT_EQ(there, std::vector<std::string>{"KEEP.TXT"});
    EXPECT_EQ(read_file(folder + "/KEEP.TXT"), (std::vector<u8>{'o', 'l', 'd'}));

    // Reading is what it is for.
    Process receive;
    EXPECT_EQ(run_to_end(receive,
                         cli_command(rig.left,
                                     {"receive", "--replace=yes", "D:\\KEEP.TXT", rig.left.drive}),
                         RUN_MS),
              0)
        << last_line(receive);
    // The left copy held "new!" until now, so "old" shows that the file really came across.
    EXPECT_EQ(read_file(rig.left.drive + "/KEEP.TXT"), (std::vector<u8>{'o', 'l', 'd'}));
}

} // namespace
