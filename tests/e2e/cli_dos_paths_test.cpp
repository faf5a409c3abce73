// zoltlink-cli with real names in force takes a DOS path typed for the
// other computer, aliases and all: the other computer walks it to its real
// names in one request. A directory made beside the aliased name while the
// command looks it up (it moves the name's place in the listings) changes
// nothing: the copy lands, and the list shows, where the user typed.
#include "support/copy_rig.h"

#include "platform/dosfs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int RUN_MS = 120000;

// The DOS path, aliases and all, by which a drive C: on drive_dir shows host.
std::string dos_path_shown(const std::string& drive_dir, const std::string& host) {
    dos_clear_drives();
    EXPECT_TRUE(dos_set_drive('C', drive_dir.c_str()));
    char dos[260] = "";
    EXPECT_GT(dos_path_from_host(host.c_str(), dos), 3) << host;
    dos_clear_drives();
    return dos;
}

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

class TypedDosPaths : public ::testing::Test {
  protected:
    void SetUp() override {
        RigOptions options;
        options.serve = {"--verbose", "serve"};
        // Time enough between two requests for the test to change the
        // directory after the first.
        options.cable.latency_ms = 30;
        ASSERT_TRUE(rig_start(rig, options));
        make_directory(rig.right.drive + "/In box");
        make_directory(rig.left.drive + "/out");
        make_directory(rig.left.drive + "/in");
        inbox = dos_path_shown(rig.right.drive, rig.right.drive + "/In box");
        ASSERT_TRUE(starts_with(inbox, "C:\\INB~")) << inbox;
    }
    void TearDown() override { rig_stop(rig); }

    // Runs zoltlink-cli on the left with args to its end, while on the
    // right a directory that sorts before "In box" is made each time the
    // right computer serves a listing or a lookup (up to 30: more than a
    // lookup by listings would ask, however often it tried), unless
    // siblings_appear is cleared; the exit code.
    int run_while_siblings_appear(const std::vector<std::string>& args) {
        Process command;
        EXPECT_TRUE(process_start(command, cli_command(rig.left, args)));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(RUN_MS);
        int code = -1;
        while (code == -1 && std::chrono::steady_clock::now() < deadline) {
            std::string line;
            while (process_next_line(rig.server, line, 5, Stream::err)) {
                if (siblings_appear && siblings < 30 &&
                    (starts_with(line, "served LIST") || starts_with(line, "served XLIST") ||
                     starts_with(line, "served XPATH"))) {
                    make_directory(rig.right.drive + "/A sibling " + std::to_string(siblings++));
                }
            }
            code = process_wait(command, 0);
        }
        if (code == -1) {
            code = process_stop(command, 5000);
        }
        output = command.lines;
        errors = command.err_text;
        return code;
    }
    // Whether every sibling made is still empty.
    bool siblings_empty() const {
        for (int i = 0; i < siblings; ++i) {
            if (!std::filesystem::is_empty(rig.right.drive + "/A sibling " + std::to_string(i))) {
                return false;
            }
        }
        return true;
    }

    CopyRig rig;
    std::string inbox; // "C:\\INB~...": the DOS path of "In box" on the right
    bool siblings_appear = true;
    int siblings = 0;
    std::vector<std::string> output;
    std::string errors;
};

TEST_F(TypedDosPaths, SendLandsInTheDirectoryTyped) {
    const std::vector<u8> bytes = random_bytes(3000, 1);
    write_file(rig.left.drive + "/out/Holiday photo 2024.jpg", bytes);
    EXPECT_EQ(
        run_while_siblings_appear({"send", rig.left.drive + "/out/Holiday photo 2024.jpg", inbox}),
        0)
        << errors;
    EXPECT_TRUE(read_file(rig.right.drive + "/In box/Holiday photo 2024.jpg") == bytes) << errors;
    EXPECT_GT(siblings, 0) << "the directory changed during the command";
    EXPECT_TRUE(siblings_empty());
}

TEST_F(TypedDosPaths, ADirectorySentLandsUnderTheDirectoryTypedWithItsName) {
    make_directory(rig.left.drive + "/out/New album");
    const std::vector<u8> bytes = random_bytes(5000, 2);
    write_file(rig.left.drive + "/out/New album/inside.txt", bytes);
    EXPECT_EQ(run_while_siblings_appear({"send", rig.left.drive + "/out/New album", inbox}), 0)
        << errors;
    EXPECT_TRUE(read_file(rig.right.drive + "/In box/New album/inside.txt") == bytes) << errors;
    EXPECT_TRUE(siblings_empty());
}

TEST_F(TypedDosPaths, ReceiveTakesTheFileTyped) {
    const std::vector<u8> bytes = random_bytes(3000, 3);
    write_file(rig.right.drive + "/In box/Holiday photo 2024.jpg", bytes);
    const std::string typed =
        dos_path_shown(rig.right.drive, rig.right.drive + "/In box/Holiday photo 2024.jpg");
    ASSERT_TRUE(starts_with(typed, inbox + "\\HOL~")) << typed;
    EXPECT_EQ(run_while_siblings_appear({"receive", typed, rig.left.drive + "/in"}), 0) << errors;
    EXPECT_TRUE(read_file(rig.left.drive + "/in/Holiday photo 2024.jpg") == bytes) << errors;
    EXPECT_GT(siblings, 0) << "the directory changed during the command";
}

TEST_F(TypedDosPaths, ListShowsTheDirectoryTyped) {
    write_file(rig.right.drive + "/In box/Holiday photo 2024.jpg", random_bytes(10, 4));
    EXPECT_EQ(run_while_siblings_appear({"list", inbox}), 0) << errors;
    ASSERT_EQ(output.size(), 1u) << errors;
    EXPECT_NE(output[0].find("Holiday photo 2024.jpg"), std::string::npos) << output[0];
    EXPECT_GT(siblings, 0) << "the directory changed during the command";
}

// A file whose host name no extended path carries (not UTF-8) is shown by
// its alias; typed so, it is not found by real names, and the file beside
// it is not taken in its place.
TEST_F(TypedDosPaths, AFileNoRealNameCarriesIsNotTakenForItsNeighbour) {
    siblings_appear = false;
    write_file(rig.right.drive + "/In box/bad \xFF.txt", random_bytes(100, 6));
    write_file(rig.right.drive + "/In box/bad2.txt", random_bytes(100, 7));
    const std::string typed =
        dos_path_shown(rig.right.drive, rig.right.drive + "/In box/bad \xFF.txt");
    ASSERT_TRUE(starts_with(typed, inbox + "\\BAD~")) << typed;
    EXPECT_EQ(run_while_siblings_appear({"receive", typed, rig.left.drive + "/in"}), 1) << errors;
    EXPECT_NE(errors.find(typed + ": the other computer has no file or directory of this name"),
              std::string::npos)
        << errors;
    EXPECT_EQ(file_size(rig.left.drive + "/in/bad2.txt"), -1);
    EXPECT_TRUE(std::filesystem::is_empty(rig.left.drive + "/in"));
}

// A destination not there yet: its directory is walked to its real name,
// the new name taken as typed; the copy is refused as the classic link
// refuses it, and nothing is made anywhere.
TEST_F(TypedDosPaths, ASendIntoADirectoryNotThereFailsAsOnTheClassicLink) {
    write_file(rig.left.drive + "/out/Holiday photo 2024.jpg", random_bytes(3000, 5));
    for (const char* link : {"--classic", "--quiet"}) {
        SCOPED_TRACE(link);
        EXPECT_EQ(
            run_while_siblings_appear(
                {link, "send", rig.left.drive + "/out/Holiday photo 2024.jpg", inbox + "\\NEWDIR"}),
            1);
        EXPECT_NE(errors.find(inbox + "\\NEWDIR\\"), std::string::npos) << errors;
        EXPECT_NE(
            errors.find(": the other computer could not write it: its directory is not there"),
            std::string::npos)
            << errors;
        EXPECT_EQ(file_size(rig.right.drive + "/In box/NEWDIR"), -1);
        EXPECT_TRUE(siblings_empty());
    }
}

} // namespace
