/*
 * Drives the programs of a two-computer test, or makes the test process itself one end of the
 * link. A side's settings must be written before its start, because the child finds them through
 * the home directory recorded there, which stopping the side deletes.
 */
#include "e2e/link_sides.h"

#include "link/engine.h"
#include "link/frames.h"
#include "link/link_state.h"
#include "link/ports.h"
#include "panes/pane.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <unistd.h>

namespace {
constexpr int STOP_MS = 10000;
}

bool be_the_other_computer(const std::string& device) {
    if (!allocate_panes()) {
        return false;
    }
    set_port_override(device.c_str());
    // The link state outlives a single test in this process, so flags from an earlier connection
    // are cleared first.
    link_state().connected = link_state().follower_testing = link_state().is_leader = 0;
    if (open_ports(1) != 1) {
        return false;
    }
    link_state().classic_forced = 1;
    link_init();
    return true;
}

bool side_settings(LinkSide& s, const std::vector<std::string>& devices, u32 max_baud) {
    char dir[] = "/tmp/zl-side.XXXXXX";
    if (!mkdtemp(dir)) {
        return false;
    }
    s.home = dir;
    std::filesystem::create_directories(s.home + "/zoltlink");
    std::ofstream ini(s.home + "/zoltlink/ZOLTLINK.INI");
    ini << "[ZOLT Link]\nPort=0\n[Ports]\n";
    // All four ports are written: with one device, COM2 to COM4 become /nonexistent, and a fifth
    // device would be ignored.
    for (size_t i = 0; i < 4; ++i) {
        ini << "COM" << i + 1 << "=" << (i < devices.size() ? devices[i] : "/nonexistent") << "\n";
    }
    // Lands in [Ports], the last section opened.
    if (max_baud != 0) {
        ini << "MaxBaud=" << max_baud << "\n";
    }
    return bool(ini.flush());
}

bool side_start(LinkSide& s, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {ZL_BINARY_DIR "/src/cli/zoltlink-cli"};
    argv.insert(argv.end(), args.begin(), args.end());
    // Each side is its own computer: its own settings file.
    setenv("XDG_CONFIG_HOME", s.home.c_str(), 1);
    bool started = process_start(s.process, argv);
    unsetenv("XDG_CONFIG_HOME");
    return started;
}

bool side_wait(LinkSide& s, const std::string& prefix, int timeout_ms, std::string* line) {
    return process_wait_line(s.process, prefix, timeout_ms, line, Stream::err);
}

int side_stop(LinkSide& s) {
    int code = process_stop(s.process, STOP_MS);
    // An empty home means no directory was made; a repeated stop finds nothing left to remove.
    if (!s.home.empty()) {
        std::filesystem::remove_all(s.home);
    }
    return code;
}

bool port_held(const std::string& device) {
    int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        // EBUSY means exclusive use by another opener; other errors, such as a missing device,
        // count as not held.
        return errno == EBUSY;
    }
    // A lock gained by this probe goes with the close.
    bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return held;
}

double seconds_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
