// zoltlink-cli when its port cannot be opened: the commands that need the
// other computer end at once with status 3 and say why; serve says what it
// waits for and keeps trying until the device appears; ports tells the
// state of each COM port.
#include "e2e/link_sides.h"
#include "support/cable.h"
#include "support/loopback.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const char* const CLI = ZL_BINARY_DIR "/src/cli/zoltlink-cli";
// Far beyond what any of these commands may take: one that waits out
// --wait runs into it.
constexpr int RUN_MS = 60000;

TEST(PortFailure, CommandsThatNeedTheOtherComputerEndAtOnceWithTheReason) {
    char pattern[] = "/tmp/zl-nopath-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    // The files the commands name lie on a drive: the port is what fails.
    fs::create_directories(dir + "/zoltlink");
    std::ofstream(dir + "/zoltlink/ZOLTLINK.INI") << "[Drives]\nC=" << dir << "\n";
    const std::string sent = dir + "/NOTE.TXT";
    std::ofstream(sent) << "note";
    const std::string missing = dir + "/ttyUSB0";
    // This case needs a port number at which nothing listens, so that the connection is refused
    // outright instead of timing out.
    const std::string refused = "tcp:127.0.0.1:" + std::to_string(free_loopback_port());
    const struct {
        std::string port;
        std::vector<std::string> command;
        std::string reason;
    } cases[] = {
        {missing, {"list", "C:\\"}, "COM1 (" + missing + "): there is no such device"},
        {missing, {"send", sent, "C:\\"}, "COM1 (" + missing + "): there is no such"},
        {missing, {"receive", "C:\\X.TXT", dir}, "COM1 (" + missing + "): there is no such"},
        {refused,
         {"send", sent, "C:\\"},
         "COM1 (" + refused + "): connection refused: nothing listens there yet."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port + " " + c.command[0]);
        // env sets the variable for the child alone, so the environment of the test process stays
        // as it was. The 600 seconds of --wait are ten times RUN_MS: a command that waited for the
        // other computer would still be running when process_wait gives up and returns -1 instead
        // of 3.
        std::vector<std::string> argv = {
            "/usr/bin/env", "XDG_CONFIG_HOME=" + dir, CLI, "--port", c.port, "--wait", "600"};
        argv.insert(argv.end(), c.command.begin(), c.command.end());
        Process p;
        ASSERT_TRUE(process_start(p, argv));
        EXPECT_EQ(process_wait(p, RUN_MS), 3);
        EXPECT_NE(p.err_text.find("zoltlink-cli: " + c.reason), std::string::npos) << p.err_text;
    }
    fs::remove_all(dir);
}

TEST(PortFailure, ServeSaysWhatItWaitsForAndConnectsOnceTheDeviceAppears) {
    Cable cable;
    char pattern[] = "/tmp/zoltlink-cable.XXXXXX";
    cable.dir = mkdtemp(pattern);
    LinkSide a, b;
    ASSERT_TRUE(side_settings(a, {cable.dir + "/A"}));
    ASSERT_TRUE(side_settings(b, {cable.dir + "/B"}));
    ASSERT_TRUE(side_start(a, {"serve"}));
    std::string line;
    EXPECT_TRUE(
        side_wait(a, "zoltlink-cli: COM1 (" + cable.dir + "/A): there is no such device", 10000));
    ASSERT_TRUE(cable_restart(cable));
    ASSERT_TRUE(side_start(b, {"serve"}));
    EXPECT_TRUE(side_wait(a, CONNECTED, 30000, &line)) << a.process.err_text;
    EXPECT_TRUE(side_wait(b, CONNECTED, 30000, &line)) << b.process.err_text;
    EXPECT_EQ(side_stop(a), 0);
    EXPECT_NE(a.process.err_text.find("zoltlink-cli: waiting for a port to open"),
              std::string::npos)
        << a.process.err_text;
    EXPECT_EQ(side_stop(b), 0);
    EXPECT_TRUE(cable_stop(cable));
}

TEST(PortFailure, PortsShowsEachComPortWithWhatItNamesAndItsState) {
    Cable cable;
    ASSERT_TRUE(cable_start(cable));
    LinkSide side;
    const std::string file = cable.dir + "/notes.txt";
    std::ofstream(file) << "x";
    ASSERT_TRUE(side_settings(side, {cable.a, cable.dir + "/gone", "tcp:127.0.0.1:2001", file}));
    ASSERT_TRUE(side_start(side, {"ports"}));
    ASSERT_EQ(process_wait(side.process, RUN_MS), 0) << side.process.err_text;
    std::vector<std::string>& lines = side.process.lines;
    ASSERT_GE(lines.size(), 4u);
    auto row = [](int n, const std::string& name, const std::string& state) {
        char text[1024];
        std::snprintf(text, sizeof text, "COM%d  %-24s  %s", n, name.c_str(), state.c_str());
        return std::string(text);
    };
    EXPECT_EQ(lines[0], row(1, cable.a, "present"));
    EXPECT_EQ(lines[1], row(2, cable.dir + "/gone", "missing"));
    EXPECT_EQ(lines[2], row(3, "tcp:127.0.0.1:2001", "a network port, tried when it is used"));
    EXPECT_EQ(lines[3], row(4, file, "not a terminal"));
    bool device_part = false;
    for (const std::string& l : lines) {
        device_part = device_part || l == "Serial devices that no COM port names:" ||
                      l == "No serial device of this computer is left without a COM port.";
    }
    EXPECT_TRUE(device_part);
    side_stop(side);
    EXPECT_TRUE(cable_stop(cable));
}

std::string process_name_of(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// A port that opens but never hears the other computer: another program
// that has it open too (and takes no lock) is named, else it may be one.
TEST(PortFailure, NoConnectionOnASerialPortTellsOfAnotherProgramThatHoldsIt) {
    // A pseudo-terminal of the test's own: the cable's ends are held open
    // by the cable itself.
    const int far_end = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(far_end, 0);
    ASSERT_EQ(grantpt(far_end), 0);
    ASSERT_EQ(unlockpt(far_end), 0);
    const std::string device = ptsname(far_end);
    LinkSide side;
    ASSERT_TRUE(side_settings(side, {device}));
    for (bool held : {true, false}) {
        SCOPED_TRACE(held ? "held by another program" : "held by none known");
        Process holder;
        std::string expected =
            "zoltlink-cli: COM1 (" + device +
            ") may be held by another program, or the other computer does not run ZOLT Link.";
        if (held) {
            ASSERT_TRUE(
                process_start(holder, {"/bin/sh", "-c", "exec 3<>\"$0\"; exec sleep 120", device}));
            expected = "zoltlink-cli: COM1 (" + device +
                       ") is in use by another program (process " + std::to_string(holder.pid) +
                       ", sleep).";
            // The holder has the device open once its program is sleep.
            for (int i = 0; i < 100 && process_name_of(holder.pid) != "sleep"; ++i) {
                usleep(20000);
            }
        }
        ASSERT_TRUE(side_start(side, {"--wait", "1", "list", "C:\\"}));
        EXPECT_EQ(process_wait(side.process, RUN_MS), 3);
        EXPECT_NE(side.process.err_text.find("zoltlink-cli: no connection within 1 second\n" +
                                             expected + "\n"),
                  std::string::npos)
            << side.process.err_text;
        if (held) {
            process_stop(holder, RUN_MS);
        }
    }
    side_stop(side);
    close(far_end);
}

} // namespace
