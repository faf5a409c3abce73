// What the window makes of its settings file at start: drives left out are
// told in the status line, the leftovers of a killed write go, and a file
// it cannot read is never replaced.
#include "window_fixture.h"

#include "files/words.h"
#include "link/link_state.h"
#include "link/ports.h"
#include "panes/status_line.h"
#include "platform/dosfs.h"
#include "shell/commands.h"
#include "shell/main_window_qt.h"
#include "shell/shell.h"
#include "support/unreadable.h"

#include <QAction>
#include <QTest>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

using StartSettings = WindowTest;

TEST_F(StartSettings, ADriveLeftOutIsToldInTheStatusLineAndStaysThere) {
    write_setting("COM1", open_pty().c_str(), "Ports");
    write_setting("C", "share", "Drives");
    write_setting("D", dir.c_str(), "Drives");
    start();
    // What is left out first, then what the other drives share.
    const std::string told =
        "Drive C=share is left out: share is not an absolute path.  D: " + dir +
        ", read-write, hidden files left out.";
    EXPECT_EQ(status_line().text, told);
    EXPECT_EQ(dos_drive_directory(2), nullptr) << "nothing in its place";
    EXPECT_STREQ(dos_drive_directory(3), dir.c_str());
    ASSERT_EQ(link_state().port_count, 1);
    // The looking status, which the timer refreshes every second, leaves it
    // longer than any other message is held.
    QTest::qWait(STATUS_HOLD_MS + 1000);
    EXPECT_EQ(status_line().text, told);
}

// With a port open, the status line says first what the drives give the
// other computer, and warns of a read-only drive writable through another.
TEST_F(StartSettings, WhatTheDrivesShareIsToldAtStart) {
    for (bool read_only : {false, true}) {
        SCOPED_TRACE(read_only ? "D: read-only" : "both writable");
        write_setting("COM1", open_pty().c_str(), "Ports");
        std::filesystem::create_directories(dir + "/pub");
        write_setting("C", dir.c_str(), "Drives");
        write_setting("D", (dir + "/pub").c_str(), "Drives");
        write_setting("ReadOnly", read_only ? "D" : "", "Drives");
        const std::string told =
            std::string(read_only ? "D: is read-only, but the other computer can change it "
                                    "through C:, which is writable.  "
                                  : "") +
            "C: " + dir + ", read-write, hidden files left out.  D: " + dir + "/pub, " +
            (read_only ? "read-only" : "read-write") + ", hidden files left out.";
        start();
        ASSERT_EQ(link_state().port_count, 1);
        EXPECT_EQ(status_line().text, told.substr(0, sizeof status_line().text - 1));
        TearDown();
        SetUp();
    }
}

TEST_F(StartSettings, LeftoversOfAKilledWriteAreRemovedAtStart) {
    const std::filesystem::path settings = settings_file();
    const std::string leftover =
        (settings.parent_path() / ("." + settings.filename().string() + ".zltmp-k9X2aB")).string();
    std::ofstream(leftover) << "[ZOLT Link]\nPort=";
    const std::string backup = settings_file() + ".backup";
    std::ofstream(backup) << "[ZOLT Link]\nPort=2\n";
    start();
    EXPECT_FALSE(std::filesystem::exists(leftover));
    EXPECT_TRUE(std::filesystem::exists(backup)) << "a file of the user's";
    EXPECT_TRUE(std::filesystem::exists(settings_file()));
}

TEST_F(StartSettings, ASettingsFileThatCannotBeReadKeepsEveryKey) {
    const std::string before = read_all(settings_file());
    ASSERT_NE(before.find("[Drives]"), std::string::npos);
    ASSERT_EQ(chmod(settings_file().c_str(), 0), 0);
    {
        ModesBindRoot guard;
        ASSERT_TRUE(guard.holds());
        start();
        EXPECT_NE(std::string(status_line().text).find("cannot be read"), std::string::npos)
            << status_line().text;
        shell_state().main_window->menu_items[CMD_PORT_AUTOMATIC + 2 - 100]->trigger();
        EXPECT_EQ(link_state().port_choice, 2);
        EXPECT_NE(std::string(status_line().text).find("cannot be saved"), std::string::npos)
            << status_line().text;
        shell_state().main_window->close();
    }
    ASSERT_EQ(chmod(settings_file().c_str(), 0644), 0);
    EXPECT_EQ(read_all(settings_file()), before);
}

} // namespace
