// What the window makes of its settings file at start: drives left out are
// told in the status line, the leftovers of a killed write go, and a file
// it cannot read is never replaced.
#include "window_fixture.h"

#include "link/link_state.h"
#include "link/ports.h"
#include "platform/dosfs.h"
#include "platform/status.h"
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
    const char* told = "Drive C=share is left out: share is not an absolute path.";
    EXPECT_STREQ(status_text, told);
    EXPECT_EQ(dos_drive_directory(2), nullptr) << "nothing in its place";
    EXPECT_STREQ(dos_drive_directory(3), dir.c_str());
    ASSERT_EQ(link_state().port_count, 1);
    // The looking status, which the timer refreshes every second, leaves it
    // longer than any other message is held.
    QTest::qWait(STATUS_HOLD_MS + 1000);
    EXPECT_STREQ(status_text, told);
}

TEST_F(StartSettings, LeftoversOfAKilledWriteAreRemovedAtStart) {
    const std::string leftover = settings_file() + ".k9X2aB";
    std::ofstream(leftover) << "[ZOLT Link]\nPort=";
    start();
    EXPECT_FALSE(std::filesystem::exists(leftover));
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
        EXPECT_NE(std::string(status_text).find("cannot be read"), std::string::npos)
            << status_text;
        shell_state().main_window->menu_items[CMD_PORT_AUTOMATIC + 2 - 100]->trigger();
        EXPECT_EQ(link_state().port_choice, 2);
        EXPECT_NE(std::string(status_text).find("cannot be saved"), std::string::npos)
            << status_text;
        shell_state().main_window->close();
    }
    ASSERT_EQ(chmod(settings_file().c_str(), 0644), 0);
    EXPECT_EQ(read_all(settings_file()), before);
}

} // namespace
