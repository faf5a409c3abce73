// This computer's window against a second computer running zoltlink-cli
// over the virtual cable: connecting, listing the other computer's
// directory, sending the selection with F5, and serving the other
// computer's own copy.
#include "support/cable.h"
#include "support/process.h"

#include "link/engine.h"
#include "panes/file_list_qt.h"
#include "panes/pane.h"
#include "panes/status.h"
#include "platform/ini.h"
#include "shell/loop_qt.h"
#include "shell/main_window_qt.h"
#include "shell/shell.h"
#include "shell/startup_qt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QItemSelectionModel>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* const CLI = ZL_BINARY_DIR "/src/shell/cli/zoltlink-cli";

void application() {
    // Kept for the life of the test program: Qt's own statics end after it.
    static int argc = 1;
    static char name[] = "test_e2e";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

std::string dos_path(const std::string& host) {
    std::string path = "C:" + host;
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

void write_file(const std::string& path, size_t size, char seed) {
    std::string data(size, 0);
    for (size_t i = 0; i < size; ++i) {
        data[i] = char(seed + i * 7 + i / 251);
    }
    std::ofstream(path, std::ios::binary) << data;
}

// Runs the main loop, calling step every 50 ms until it returns true (then
// the window is closed) or the bound passes. While a step runs (a copy
// started by it), watch is called every 20 ms instead.
bool run_until(const std::function<bool()>& step, int bound_s, const std::function<void()>& watch) {
    const auto deadline = Clock::now() + std::chrono::seconds(bound_s);
    bool done = false;
    bool inside = false;
    // Qt fires no timer inside its own handler, hence a second one to watch.
    QTimer poll, watcher;
    poll.setInterval(50);
    watcher.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done) {
            return;
        }
        inside = true;
        done = step();
        inside = false;
        if (done || Clock::now() > deadline) {
            busy_depth = 0;
            main_window->close();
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

// This computer's window at here, the other computer (zoltlink-cli) in
// there, which is its drive C:, joined by the cable.
class Window : public ::testing::Test {
  protected:
    void SetUp() override {
        application();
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
        ASSERT_EQ(ini_write(ini.c_str(), "ZOLT Link", "Port", "1"), 0);
        ASSERT_EQ(ini_write(ini.c_str(), "ZOLT Link", "Directory", dos_path(here).c_str()), 0);
    }
    void TearDown() override {
        process_stop(other, 10000);
        EXPECT_TRUE(cable_stop(cable));
        fs::remove_all(top);
    }
    bool start_other(const std::string& command) {
        return process_start(other, {"/bin/sh", "-c",
                                     "cd '" + there + "' && XDG_CONFIG_HOME='" + top +
                                         "/config-there' exec " + CLI + " --port '" + cable.b +
                                         "' --wait 60 " + command});
    }
    static std::string names(int pane) {
        std::string all;
        for (int i = 0; i < panes[pane].count; ++i) {
            all += std::string(panes[pane].entries[i].name) + " ";
        }
        return all;
    }

    std::string top, here, there;
    Cable cable;
    Process other;
};

TEST_F(Window, ConnectsListsTheOtherComputerAndSendsTheSelectionWithF5) {
    ASSERT_TRUE(start_other("serve"));
    ASSERT_TRUE(start_program());
    std::string connected_text, opened_listing, progress_seen, ready_line;
    const bool finished = run_until(
        [&] {
            if (connected && connected_text.empty()) {
                connected_text = status_text;
            }
            if (!connected || remote_list_state != 1) {
                return false;
            }
            // Pane 1 shows the directory the other computer was started in.
            opened_listing = std::string(panes[1].path) + " " + names(1);
            // F5 in the left list sends its selection: send.bin, below "..".
            file_lists[0]->setFocus();
            file_lists[0]->selectionModel()->select(file_lists[0]->model()->index(1, 0),
                                                    QItemSelectionModel::ClearAndSelect);
            QTest::keyClick(file_lists[0], Qt::Key_F5);
            ready_line = status_text;
            return true;
        },
        120,
        [&] {
            if (copying && progress_text[0] && progress_seen.empty()) {
                progress_seen = progress_text;
            }
        });
    EXPECT_TRUE(finished) << status_text;
    EXPECT_EQ(connected_text.rfind("Connected to ", 0), 0u) << connected_text;
    EXPECT_NE(connected_text.find(" baud on COM1."), std::string::npos) << connected_text;
    EXPECT_EQ(opened_listing, "C:\\ .. sub back.bin other.txt ");
    EXPECT_EQ(progress_seen.rfind("send.bin:  ", 0), 0u) << progress_seen;
    EXPECT_EQ(ready_line.rfind("Ready: 1 item, 29.2 KB in ", 0), 0u) << ready_line;
    EXPECT_TRUE(contents(there + "/send.bin") == contents(here + "/send.bin"));
}

TEST_F(Window, ShowsTheOtherComputersCopyAndListsWhatItWroteHere) {
    ASSERT_TRUE(start_program());
    ASSERT_TRUE(start_other("send back.bin '" + dos_path(here) + "'"));
    std::string served_seen, ready_line;
    const bool finished = run_until(
        [&] {
            if (progress_text[0] && served_seen.empty()) {
                served_seen = progress_text;
            }
            std::string line;
            while (process_next_line(other, line, 10)) {
                if (line.rfind("Ready: ", 0) == 0) {
                    ready_line = line;
                }
            }
            // Once the other computer has been quiet a second, pane 0 is
            // listed again with what it wrote, and its progress line goes.
            return !ready_line.empty() && names(0).find("back.bin") != std::string::npos;
        },
        120, [] {});
    EXPECT_TRUE(finished) << status_text << " / " << other.err_text;
    EXPECT_EQ(served_seen.rfind("The other computer is copying back.bin:  ", 0), 0u) << served_seen;
    EXPECT_EQ(ready_line.rfind("Ready: 1 item, 19.5 KB in ", 0), 0u) << ready_line;
    EXPECT_STREQ(progress_text, "");
    EXPECT_TRUE(contents(here + "/back.bin") == contents(there + "/back.bin"));
}

} // namespace
