/*
 * Joins this test process and a zoltlink-cli child by a cable, with the process's own side driven
 * from the test's thread. SetUp builds a settings tree for each side and takes the far end,
 * cable.b; run_here starts the child on cable.a and steps the link until it exits. The link's
 * state belongs to the whole process, so TearDown resets it for the next test.
 */
#include "e2e/served_here.h"

#include "e2e/link_sides.h"
#include "link/engine.h"
#include "link/link_state.h"
#include "link/ports.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

void ServedHere::SetUp() {
    char pattern[] = "/tmp/zl-served-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    for (const char* side : {"here", "there"}) {
        fs::create_directories(dir + "/" + side + "/zoltlink");
        fs::create_directories(dir + "/" + side + "/disk");
        std::ofstream(dir + "/" + side + "/zoltlink/ZOLTLINK.INI")
            << "[Ports]\nMaxBaud=921600\n[Drives]\nC=" << dir << "/" << side << "/disk\n";
    }
    ASSERT_TRUE(cable_start(cable, {.timeout_s = 300}));
    // This process is the other computer.
    setenv("XDG_CONFIG_HOME", (dir + "/there").c_str(), 1);
    ASSERT_TRUE(be_the_other_computer(cable.b));
}

void ServedHere::TearDown() {
    // The goodbye has to go out while the port is still open.
    say_goodbye();
    close_ports();
    set_port_override(nullptr);
    link_state().connected = 0;
    unsetenv("XDG_CONFIG_HOME");
    cable_stop(cable);
    fs::remove_all(dir);
}

int ServedHere::run_here(Process& p, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/env",
                                     "XDG_CONFIG_HOME=" + dir + "/here",
                                     ZL_BINARY_DIR "/src/cli/zoltlink-cli",
                                     "--port",
                                     cable.a,
                                     "--wait",
                                     "60"};
    argv.insert(argv.end(), args.begin(), args.end());
    if (!process_start(p, argv)) {
        return -1;
    }
    // Longer than the child's --wait of 60 seconds, so a connection that never comes ends with the
    // child's own exit code, not with -1.
    double end = seconds_now() + 120;
    while (seconds_now() < end) {
        link_step();
        // A limit of 0 only looks whether the child has ended. Blocking here would hold up
        // link_step(), and the child would get no answers.
        int code = process_wait(p, 0);
        if (code >= 0) {
            return code;
        }
        wait_for_input();
    }
    process_stop(p, 10000);
    return -1;
}

std::string ServedHere::output(const Process& p) {
    std::string all;
    for (const std::string& line : p.lines) {
        all += line + "\n";
    }
    return all + p.out_partial + p.err_text;
}
