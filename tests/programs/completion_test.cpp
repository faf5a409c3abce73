// The bash completion of the three programs, run by bash itself: what it
// offers for a command line typed so far.
#include "support/process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// What the completion function of program offers when the words have been
// typed, the last one being completed; setup runs after the script is read.
std::vector<std::string> offered(const std::string& program, const std::vector<std::string>& words,
                                 const std::string& setup = "") {
    const std::string script = "source \"$1\"; shift; " + setup +
                               "\nCOMP_WORDS=(\"$@\"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
                               // compopt speaks only to a completion that readline runs.
                               "compopt() { :; }; "
                               "_" +
                               std::string(program == "zoltlink-cli"     ? "zoltlink_cli"
                                           : program == "zoltlink-cable" ? "zoltlink_cable"
                                                                         : "zoltlink") +
                               "; printf '%s\\n' \"${COMPREPLY[@]}\"";
    std::vector<std::string> argv = {"/bin/bash", "-c", script, "bash",
                                     ZL_SOURCE_DIR "/src/res/completion/" + program};
    argv.insert(argv.end(), words.begin(), words.end());
    Process p;
    EXPECT_TRUE(process_start(p, argv));
    EXPECT_EQ(process_wait(p, 30000), 0) << p.err_text;
    EXPECT_EQ(p.err_text, "");
    std::vector<std::string> lines;
    for (const std::string& line : p.lines) {
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

class Completion : public TempDir {
  protected:
    void SetUp() override {
        TempDir::SetUp();
        std::ofstream(dir + "/a.txt") << "a";
        std::filesystem::create_directory(dir + "/ab");
    }
};

using Words = std::vector<std::string>;

// The words typed after the program's name, and what is offered for the last,
// in any order.
struct Offer {
    Words words;
    Words offered;
};

void expect_offered(const std::string& program, const Offer& c, const std::string& setup = "") {
    Words words = {program};
    words.insert(words.end(), c.words.begin(), c.words.end());
    SCOPED_TRACE(words.back());
    Words got = offered(program, words, setup);
    std::sort(got.begin(), got.end());
    Words want = c.offered;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
}

TEST_F(Completion, TheCliOffersCommandsOptionsValuesAndLocalPaths) {
    const Offer cases[] = {
        {{""}, {"serve", "list", "send", "receive", "ping", "ports"}},
        {{"--port", "/dev/null", "-q", "l"}, {"list"}},
        {{"--port", "C"}, {"COM1", "COM2", "COM3", "COM4"}},
        {{"--port", "t"}, {"tcp:", "tcp-listen:"}},
        {{"list", "-p", "/dev/nul"}, {"/dev/null"}},
        {{"-q", "send", "x", "--wait", ""}, {}},
        {{"send", "--rep"}, {"--replace="}},
        {{"receive", "C:\\X", "--replace", "=", ""}, {"ask", "yes", "no"}},
        {{"send", "--replace", "y"}, {"yes"}},
        {{"list", "--f"}, {"--format="}},
        {{"serve", "--d"}, {"--dos-names", "--drive="}},
        {{"serve", "--dr"}, {"--drive="}},
        {{"serve", "--drive", "=", "C=/x", "--r"}, {"--read-only"}},
        {{"serve", "--hi"}, {"--hidden"}},
        {{"send", "--r"}, {"--replace="}},
        {{"list", "--format", "=", "j"}, {"json"}},
        {{"serve", "--"},
         {"--port=", "--allow-any-user", "--wait=", "--classic", "--dos-names", "--quiet",
          "--verbose", "--help", "--version", "--drive=", "--read-only", "--hidden", "--"}},
        {{"ping", "5", "--"},
         {"--port=", "--allow-any-user", "--wait=", "--classic", "--dos-names", "--quiet",
          "--verbose", "--help", "--version", "--"}},
        // Wherever the options come, the command is found.
        {{"-w", "5", "send", dir + "/a"}, {dir + "/a.txt", dir + "/ab"}},
        {{"-p", "COM1", "receive", "C:\\X", dir + "/a"}, {dir + "/ab"}},
        // After "--" a word with dashes is a file's name.
        {{"send", "--", "--r"}, {}},
    };
    for (const Offer& c : cases) {
        expect_offered("zoltlink-cli", c);
    }
}

TEST_F(Completion, ThePortOffersSerialAdaptersByStableNameNotEveryTerminal) {
    // A /dev of a computer with an adapter and its many terminals.
    const std::string dev = dir + "/dev";
    const std::string by_id = dev + "/serial/by-id/usb-FTDI_FT232R_A50285BI-if00-port0";
    std::filesystem::create_directories(dev + "/serial/by-id");
    std::vector<std::string> devices = {by_id, dev + "/ttyUSB0", dev + "/ttyACM0"};
    for (int n = 0; n < 64; ++n) {
        devices.push_back(dev + "/tty" + std::to_string(n));
        devices.push_back(dev + "/ttyS" + std::to_string(n % 32));
    }
    for (const std::string& device : devices) {
        std::ofstream{device};
    }
    const Words words = {"COM1", "COM2",           "COM3",          "COM4",
                         "tcp:", "tcp-listen:",    "unix:",         "rfc2217:",
                         by_id,  dev + "/ttyUSB0", dev + "/ttyACM0"};
    const Offer cases[] = {
        {{"--port", ""}, words},
        {{"serve", "-p", ""}, words},
        {{"--port", dev + "/tty"}, {dev + "/ttyUSB0", dev + "/ttyACM0"}},
        {{"--port", dev + "/serial/"}, {by_id}},
        {{"--port", "u"}, {"unix:"}},
        // A path typed that no adapter's name begins is completed as a file's.
        {{"--port", dev + "/ttyS3"}, {dev + "/ttyS3", dev + "/ttyS30", dev + "/ttyS31"}},
    };
    for (const Offer& c : cases) {
        expect_offered("zoltlink-cli", c, "_zoltlink_cli_dev=" + dev);
    }
}

TEST_F(Completion, TheCableOffersItsOptionsTheirValuesAndDirectories) {
    const Offer cases[] = {
        {{dir, "--max-baud", "11"}, {"115200"}},
        {{"--max-baud", "=", "11"}, {"115200"}},
        {{dir, "--n"}, {"--noise"}},
        {{dir, "--l"}, {"--latency"}},
        {{"--latency", ""}, {"1", "16"}},
        {{dir, "--latency", "=", ""}, {"1", "16"}},
        {{"--latency", "1"}, {"1", "16"}},
        {{"--h"}, {"--help"}},
        {{dir, "--seed", "7", "--v"}, {"--version"}},
        {{"--timeout", ""}, {}},
        {{"--"},
         {"--max-baud", "--noise", "--extra", "--seed", "--latency", "--timeout", "--help",
          "--version", "--"}},
        {{dir + "/a"}, {dir + "/ab"}},
        {{"--latency=16", dir + "/a"}, {dir + "/ab"}},
        // An option's value is not the end of the options, even when it is "--".
        {{"--seed", "--", "--l"}, {"--latency"}},
        // After "--" a word with dashes is the directory's name.
        {{"--", "--l"}, {}},
        {{"--", dir + "/a"}, {dir + "/ab"}},
    };
    for (const Offer& c : cases) {
        expect_offered("zoltlink-cable", c);
    }
}

TEST_F(Completion, TheWindowOffersItsOptions) {
    EXPECT_EQ(offered("zoltlink", {"zoltlink", "--v"}), Words{"--version"});
    EXPECT_EQ(offered("zoltlink", {"zoltlink", "-platform", "o"}), Words{"offscreen"});
}

} // namespace
