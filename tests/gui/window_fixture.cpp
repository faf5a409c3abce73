/*
 * Gives a GUI test a program, a data directory and a settings file of its own. SetUp makes two
 * temporary directories and writes the drive and port settings. A test then adds its own settings
 * and files and calls start(), so whatever the program is to read at its start must be written
 * before that. TearDown ends the program first and removes the directories last.
 */
#include "window_fixture.h"

#include "files/files_state.h"
#include "link/engine.h"
#include "link/link_state.h"
#include "panes/pane.h"
#include "platform/ini.h"
#include "shell/main_window_qt.h"
#include "shell/shell.h"
#include "shell/startup.h"
#include "shell/startup_qt.h"

#include <QApplication>
#include <QTest>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

std::string settings_file() {
    char path[512];
    settings_path(path, sizeof path);
    return path;
}

bool activate(QWidget* window) {
    window->show();
    QApplication::setActiveWindow(window);
    return QTest::qWaitForWindowActive(window);
}

int colour_distance(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

void WindowTest::SetUp() {
    // An 8.3 name, so that the DOS view shows the directory as it is.
    char pattern[] = "/tmp/zgXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    // The settings beside it, so that listings of dir show only what a test made.
    char config[] = "/tmp/zcXXXXXX";
    ASSERT_NE(mkdtemp(config), nullptr);
    config_dir = config;
    // Set before the first write_setting, because settings_file() finds the file through this
    // variable.
    setenv("XDG_CONFIG_HOME", config, 1);
    for (int n = 1; n <= 4; ++n) {
        const std::string key = "COM" + std::to_string(n);
        // Points the port at a path in dir that SetUp does not create, so there is no device to
        // open.
        write_setting(key.c_str(), (dir + "/no-port-" + std::to_string(n)).c_str(), "Ports");
    }
    write_setting("C", "/", "Drives");
}

void WindowTest::TearDown() {
    if (shell_state().main_window) {
        // A test may leave these set; they are cleared so that close() meets an idle program.
        link_state().busy_depth = 0;
        files_state().copying = 0;
        shell_state().main_window->close();
    }
    // processEvents() does not carry out deleteLater() outside an event loop, so those deletions
    // are asked for by type, before end_program().
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    end_program();
    if (pty_master >= 0) {
        close(pty_master);
    }
    std::filesystem::remove_all(dir);
    std::filesystem::remove_all(config_dir);
}

void WindowTest::write_setting(const char* key, const char* value, const char* section) {
    // A failed ASSERT leaves only this function; the calling test goes on with the failure
    // recorded.
    ASSERT_EQ(ini_write(settings_file().c_str(), section, key, value), 0);
}

std::string WindowTest::read_setting(const char* key) {
    char value[260];
    ini_read(settings_file().c_str(), "ZOLT Link", key, "(absent)", value, sizeof value);
    return value;
}

void WindowTest::start() {
    ASSERT_TRUE(start_program());
    ASSERT_TRUE(activate(shell_state().main_window));
    settle();
}

void WindowTest::start_on_a_port() {
    write_setting("COM1", open_pty().c_str(), "Ports");
    write_setting("Port", "1");
    start();
}

void WindowTest::settle() {
    QCoreApplication::processEvents();
}

QImage WindowTest::grab_client() {
    QImage image = shell_state().main_window->client->grab().toImage();
    if (getenv("ZL_SAVE_GRAB"))
        image.save(getenv("ZL_SAVE_GRAB"));
    return image;
}

std::string WindowTest::dos_path(const std::string& below) const {
    // With dir /tmp/zgAb12Cd, SUB gives C:\tmp\zgAb12Cd\SUB, which is right because SetUp maps
    // drive C to /.
    std::string path = "C:" + dir + (below.empty() ? "" : "/" + below);
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

void WindowTest::make_dir(const std::string& below) const {
    std::filesystem::create_directories(dir + "/" + below);
}

void WindowTest::make_file(const std::string& below, int size) const {
    std::ofstream(dir + "/" + below) << std::string(size_t(size), 'x');
}

std::string WindowTest::open_pty() {
    // The master is kept open until TearDown, since the device is usable only while it is.
    pty_master = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(pty_master, 0);
    grantpt(pty_master);
    unlockpt(pty_master);
    return ptsname(pty_master);
}
