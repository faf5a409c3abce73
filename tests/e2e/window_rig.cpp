/*
 * Builds two computers in one temporary directory and drives the window through a test. SetUp
 * writes the files, the cable and both settings files, which must exist before the test starts
 * either side. The test then hands run_until a step, which a timer calls inside the main loop to
 * read the shared link, shell and pane state. What the step captured is checked once the loop has
 * ended.
 */
#include "window_rig.h"

#include "link/link_state.h"
#include "panes/pane.h"
#include "panes/panes_state.h"
#include "panes/status_line.h"
#include "platform/ini.h"
#include "shell/loop_qt.h"
#include "shell/main_window_qt.h"
#include "shell/shell.h"

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* const CLI = ZL_BINARY_DIR "/src/cli/zoltlink-cli";

} // namespace

void application() {
    // Kept for the life of the test program: Qt's own statics end after it.
    static int argc = 1;
    // QApplication keeps references to argc and argv, so they are static like the object itself.
    static char name[] = "test_e2e";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

// With drive C: set to / in SetUp, /tmp/x/here becomes C:\tmp\x\here.
std::string dos_path(const std::string& host) {
    std::string path = "C:" + host;
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

void write_file(const std::string& path, size_t size, char seed) {
    std::string data(size, 0);
    for (size_t i = 0; i < size; ++i) {
        // i * 7 alone repeats every 256 bytes; i / 251 shifts the later ones. With seed 'a' (97),
        // byte 0 is 97 and byte 256 is 98, so a displaced block shows in a comparison.
        data[i] = char(seed + i * 7 + i / 251);
    }
    std::ofstream(path, std::ios::binary) << data;
}

bool run_until(const std::function<bool()>& step, int bound_s, const std::function<void()>& watch) {
    const auto deadline = Clock::now() + std::chrono::seconds(bound_s);
    bool done = false;
    bool inside = false;
    // Qt fires no timer inside its own handler, hence a second one to watch.
    QTimer poll, watcher;
    poll.setInterval(50);
    watcher.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // A tick that still arrives after success must not run step again and overwrite its
        // results.
        if (done) {
            return;
        }
        inside = true;
        done = step();
        inside = false;
        // The bound is checked only after step returns, so it does not interrupt a step in
        // progress.
        if (done || Clock::now() > deadline) {
            link_state().busy_depth = 0;
            shell_state().main_window->close();
        }
    });
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (inside) {
            watch();
        }
    });
    poll.start();
    watcher.start();
    run_main_loop();
    return done;
}

bool connected_and_listed(std::string& connected) {
    // A leader tells the connection only once its probe of the extended link
    // is answered; until then the line still shows what was there before.
    const std::string text = status_line().text;
    // Only the first such line is kept; later status texts leave it alone.
    if (link_state().connected && connected.empty() && text.rfind("Connected to ", 0) == 0) {
        connected = text;
    }
    return !connected.empty() && link_state().connected && shell_state().remote_list_state == 1;
}

void Window::SetUp() {
    application();
    // mkdtemp writes the final name into this array, so it cannot be a string constant.
    char pattern[] = "/tmp/zwXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    top = pattern;
    here = top + "/here";
    there = top + "/there";
    fs::create_directories(here);
    fs::create_directories(there + "/sub");
    write_file(here + "/send.bin", 30000, 'a');
    write_file(there + "/other.txt", 100, 'o');
    write_file(there + "/back.bin", 20000, 'b');
    ASSERT_TRUE(cable_start(cable, {.timeout_s = 300}));
    const std::string other_ini = top + "/config-there/zoltlink/ZOLTLINK.INI";
    ASSERT_EQ(ini_write(other_ini.c_str(), "Drives", "C", there.c_str()), 0);

    setenv("XDG_CONFIG_HOME", (top + "/config-here").c_str(), 1);
    const std::string ini = top + "/config-here/zoltlink/ZOLTLINK.INI";
    ASSERT_EQ(ini_write(ini.c_str(), "Ports", "COM1", cable.a.c_str()), 0);
    ASSERT_EQ(ini_write(ini.c_str(), "Drives", "C", "/"), 0);
    ASSERT_EQ(ini_write(ini.c_str(), "ZOLT Link", "Port", "1"), 0);
    ASSERT_EQ(ini_write(ini.c_str(), "ZOLT Link", "Directory", dos_path(here).c_str()), 0);
}

void Window::TearDown() {
    // The other computer runs inside the tree and on the cable, so it ends before both.
    process_stop(other, 10000);
    EXPECT_TRUE(cable_stop(cable));
    fs::remove_all(top);
}

// exec puts the program in the shell's place, so process_stop reaches it directly. The shell
// splits command into arguments, so callers quote paths in it.
bool Window::start_other(const std::string& command) {
    return process_start(other,
                         {"/bin/sh", "-c",
                          "cd '" + there + "' && XDG_CONFIG_HOME='" + top + "/config-there' exec " +
                              CLI + " --port '" + cable.b + "' --wait 60 " + command});
}

std::string Window::names(int pane) {
    std::string all;
    for (int i = 0; i < panes_state().panes[pane].count; ++i) {
        all += std::string(panes_state().panes[pane].entries[i].name) + " ";
    }
    return all;
}
