// The menu, the command dispatcher, the port commands and the settings the
// window reads at start-up and writes on closing.
#include "window_fixture.h"

#include "files/files_state.h"
#include "files/words.h"
#include "link/engine.h"
#include "link/link_state.h"
#include "link/ports.h"
#include "panes/pane.h"
#include "panes/panes_state.h"
#include "panes/status_line.h"
#include "shell/commands.h"
#include "shell/loop_qt.h"
#include "shell/main_window_qt.h"
#include "shell/shell.h"

#include <QAction>
#include <QMenu>
#include <QTest>

#include <csignal>
#include <filesystem>

#include <string>

namespace {

// Which of the Serial port items carry a check mark, as "01000".
std::string port_checks() {
    // Command numbers start at 100 and index menu_items from there, so the item of command n is at
    // n - 100. The first digit is Automatic and the next four are COM1 to COM4: "00010" means that
    // COM3 alone is checked.
    std::string marks;
    for (int i = 0; i < 5; ++i) {
        marks += shell_state().main_window->menu_items[CMD_PORT_AUTOMATIC - 100 + i]->isChecked()
                     ? '1'
                     : '0';
    }
    return marks;
}

// Triggers the menu item itself, so that a test takes the same way into the program as a click in
// the menu does.
void choose(u16 command) {
    shell_state().main_window->menu_items[command - 100]->trigger();
}

constexpr const char* NO_PORT_AT_START = "No serial port can be opened. Choose one in Options.";
constexpr const char* LOOKING = "Looking for the other computer. Start ZOLT Link there too.";

// The devices of ports that a test does not configure are expected below the test's own directory,
// where they are absent unless the test creates them.
class Commands : public WindowTest {
  protected:
    // How the status begins that names COM port n's device, which is missing.
    std::string missing(int n) const {
        // Callers compare this with the start of the status only, so what follows the reason is
        // left open. For port 3 it begins "COM3 (" and goes on with the directory and
        // "/no-port-3".
        const std::string number = std::to_string(n);
        return "COM" + number + " (" + dir + "/no-port-" + number + "): there is no such device";
    }
};

// Leading blanks are skipped and reading stops at the first character that is no digit, so " 3"
// gives 3, "2x" gives 2 and "x" gives 0, the same as no setting. The number is kept even when no
// item stands for it: 9 stays 9, and -1 becomes 255 in a u8. Then no item is checked and no port
// is tried. Automatic names COM1 when nothing opens.
TEST_F(Commands, PortSettingIsReadAsANumberAtStartUp) {
    const struct {
        const char* setting;
        u8 choice;
        const char* checks;
        int failing; // the COM port whose failure the status names; 0: none was tried
    } cases[] = {
        {" 3", 3, "00010", 3}, {"2x", 2, "00100", 2},   {"x", 0, "10000", 1},
        {"9", 9, "00000", 0},  {"-1", 255, "00000", 0}, {nullptr, 0, "10000", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "(absent)");
        if (c.setting) {
            // Must come before start(), because the setting is read only while the window starts
            // up.
            write_setting("Port", c.setting);
        }
        start();
        EXPECT_EQ(link_state().port_choice, c.choice);
        EXPECT_EQ(port_checks(), c.checks);
        EXPECT_EQ(link_state().port_count, 0);
        if (c.failing) {
            // rfind with position 0 looks at the very start only, so a result of 0 means that the
            // status begins with this text.
            EXPECT_EQ(std::string(status_line().text).rfind(missing(c.failing), 0), 0u)
                << status_line().text;
        } else {
            EXPECT_STREQ(status_line().text, NO_PORT_AT_START);
        }
        // Each row needs a start-up of its own, so the fixture is taken down and set up again by
        // hand. The last SetUp leaves one for the framework's own TearDown to end.
        TearDown();
        SetUp();
    }
}

TEST_F(Commands, APortThatOpensStartsLooking) {
    // A pseudo-terminal stands in for the serial device, so that the port really opens and
    // port_count becomes 1.
    const std::string pty = open_pty();
    write_setting("COM2", pty.c_str(), "Ports");
    write_setting("Port", "2");
    start();
    EXPECT_EQ(link_state().port_count, 1);
    // What the drives share is told first, and held.
    EXPECT_EQ(std::string(status_line().text).rfind("C: /, read-write", 0), 0u)
        << status_line().text;
    // qWait keeps the event loop running, so the program's timers go on and can replace the held
    // text. The extra second leaves them time to do it.
    QTest::qWait(STATUS_HOLD_MS + 1000);
    const std::string text = status_line().text;
    // Either text may stand there at this moment: the general hint, or the one that names the
    // port, its device and the speed.
    EXPECT_TRUE(text == LOOKING ||
                text.find("   Looking on COM2 (" + pty + ") at 9,600 baud.") != std::string::npos)
        << text;
}

// The rows run in one window, so each starts from the state the row before left. COM2 is the only
// port with a device: choosing 3 or 4 fails, yet still moves the mark and writes the setting.
// Choosing 2 twice must not clear its mark, and Automatic ends up looking because it gets to COM2.
TEST_F(Commands, PortMenuMovesTheCheckMarkAndWritesPort) {
    write_setting("COM2", open_pty().c_str(), "Ports");
    start();
    const struct {
        u16 command;
        const char* port;
        const char* checks;
        int failing; // the COM port whose failure the status names; 0: looking
    } cases[] = {
        {CMD_PORT_AUTOMATIC + 3, "3", "00010", 3}, {CMD_PORT_AUTOMATIC + 2, "2", "00100", 0},
        {CMD_PORT_AUTOMATIC + 2, "2", "00100", 0}, {CMD_PORT_AUTOMATIC + 4, "4", "00001", 4},
        {CMD_PORT_AUTOMATIC, "0", "10000", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        choose(c.command);
        // Read while the window is still open: the choice is written at once, not only on closing.
        EXPECT_EQ(read_setting("Port"), c.port);
        EXPECT_EQ(port_checks(), c.checks);
        if (c.failing) {
            EXPECT_EQ(std::string(status_line().text).rfind(missing(c.failing), 0), 0u)
                << status_line().text;
        } else {
            EXPECT_STREQ(status_line().text, LOOKING);
        }
    }
}

// One port for each kind of name: a device that exists, the default one that is missing, a network
// address, which is never marked missing, and an empty name, which leaves the bare label.
TEST_F(Commands, PortMenuShowsWhatEachComPortNamesAndMarksMissingOnes) {
    const std::string pty = open_pty();
    write_setting("COM1", pty.c_str(), "Ports");
    write_setting("COM3", "tcp:127.0.0.1:4000", "Ports");
    write_setting("COM4", "", "Ports");
    start();
    QAction* com1 = shell_state().main_window->menu_items[CMD_PORT_AUTOMATIC + 1 - 100];
    // The menu is reached through the action's parent, so the port items must be created as
    // children of the menu they appear in.
    auto* menu = qobject_cast<QMenu*>(com1->parent());
    ASSERT_NE(menu, nullptr);
    // The menu is never opened here. Its signal is sent by hand, because that is what brings the
    // item texts up to date.
    emit menu->aboutToShow();
    auto text = [](int n) {
        return shell_state()
            .main_window->menu_items[CMD_PORT_AUTOMATIC + n - 100]
            ->text()
            .toStdString();
    };
    // Qt shows what follows the tab in the menu's right-hand column, where shortcuts usually
    // stand.
    EXPECT_EQ(text(1), "COM&1\t" + pty);
    EXPECT_EQ(text(2), "COM&2\t" + dir + "/no-port-2 (missing)");
    EXPECT_EQ(text(3), "COM&3\ttcp:127.0.0.1:4000");
    EXPECT_EQ(text(4), "COM&4");
    // A device that appears later is shown as there the next time.
    std::filesystem::create_symlink(pty, dir + "/no-port-2");
    emit menu->aboutToShow();
    EXPECT_EQ(text(2), "COM&2\t" + dir + "/no-port-2");
}

// Disconnecting closes the port but leaves the choice and the written setting alone. That is how
// Connect can open COM1 again without being told which port to use.
TEST_F(Commands, DisconnectClosesThePortsUntilConnect) {
    start_on_a_port();
    ASSERT_EQ(link_state().port_count, 1);

    choose(CMD_DISCONNECT);
    EXPECT_EQ(link_state().port_count, 0);
    EXPECT_EQ(link_state().user_disconnected, 1);
    EXPECT_STREQ(status_line().text,
                 "Disconnected. Click Connect to look for the other computer again.");
    EXPECT_EQ(read_setting("Port"), "1");

    choose(CMD_CONNECT);
    EXPECT_EQ(link_state().port_count, 1);
    EXPECT_EQ(link_state().user_disconnected, 0);
    EXPECT_STREQ(status_line().text, LOOKING);
    EXPECT_EQ(port_checks(), "01000");
}

// Either of the two flags must be enough to refuse a command, so each is set with the other at 0.
// A refused command may leave no trace: neither the choice, the check marks, the setting nor the
// window changes.
TEST_F(Commands, EverythingButStopIsRefusedWhileBusy) {
    write_setting("Port", "1");
    start();
    const struct {
        u8 busy;
        u8 copy;
    } guards[] = {{1, 0}, {0, 1}};
    for (const auto& g : guards) {
        SCOPED_TRACE(g.busy ? "busy_depth" : "copying");
        write_setting("Port", "1");
        link_state().busy_depth = g.busy;
        files_state().copying = g.copy;
        // The casts give the list a single element type, without which the loop could not deduce
        // it.
        for (u16 command : {u16(CMD_PORT_AUTOMATIC + 3), u16(CMD_DISCONNECT), u16(CMD_CONNECT),
                            u16(CMD_PORT_AUTOMATIC), u16(CMD_EXIT), u16(CMD_ABOUT)}) {
            SCOPED_TRACE(command);
            choose(command);
            settle();
            EXPECT_EQ(link_state().port_choice, 1);
            EXPECT_EQ(link_state().user_disconnected, 0);
            EXPECT_EQ(port_checks(), "01000");
            EXPECT_EQ(read_setting("Port"), "1");
            // Exit is among the commands, so the window might be gone. The assertion ends the test
            // before the next line would use a null pointer.
            ASSERT_NE(shell_state().main_window, nullptr);
            EXPECT_TRUE(shell_state().main_window->isVisible());
        }
        // Cleared first, so that the 1 expected below can come only from the Stop command, which
        // must work while all others are refused.
        link_state().stop_requested = 0;
        choose(CMD_STOP);
        EXPECT_EQ(link_state().stop_requested, 1);
        link_state().busy_depth = 0;
        files_state().copying = 0;
    }
}

TEST_F(Commands, ExitDuringAListingIsIgnoredAndWorksAfterwards) {
    start();
    link_state().busy_depth = 1;
    choose(CMD_EXIT);
    settle();
    ASSERT_NE(shell_state().main_window, nullptr);
    EXPECT_FALSE(shell_state().window_destroyed);
    // The directory is written on closing, so its absence shows that the ignored Exit did not get
    // even part of the way.
    EXPECT_EQ(read_setting("Directory"), "(absent)");

    link_state().busy_depth = 0;
    choose(CMD_EXIT);
    settle();
    EXPECT_TRUE(shell_state().window_destroyed);
    EXPECT_EQ(read_setting("Directory"), panes_state().panes[0].path);
}

// Unlike the Exit command, closing the window while busy is remembered: it asks the running
// operation to stop and sets close_pending. The window stays and no settings are written until
// nothing is running.
TEST_F(Commands, ClosingWhileAnOperationWaitsIsDeferred) {
    start();
    for (int copy = 0; copy < 2; ++copy) {
        SCOPED_TRACE(copy ? "copying" : "listing");
        link_state().busy_depth = copy ? 0 : 1;
        files_state().copying = u8(copy);
        // Both flags are put back, or the second round would pass on what the first one left.
        link_state().stop_requested = 0;
        shell_state().close_pending = 0;
        shell_state().main_window->close();
        settle();
        EXPECT_FALSE(shell_state().window_destroyed);
        EXPECT_EQ(link_state().stop_requested, 1);
        EXPECT_EQ(shell_state().close_pending, 1);
        EXPECT_EQ(read_setting("Directory"), "(absent)");
    }
    link_state().busy_depth = 0;
    files_state().copying = 0;
    // With nothing running the close is not deferred: the window is destroyed before close()
    // returns, so no settle() is needed.
    shell_state().main_window->close();
    EXPECT_TRUE(shell_state().window_destroyed);
}

// A name that is missing or belongs to a file is dropped in favour of the current directory, as
// are an empty and an absent setting. The current directory is set to the test's own before each
// start, so these rows expect dos_path("").
TEST_F(Commands, DirectorySettingIsTakenOnlyWhenItNamesADirectory) {
    const std::filesystem::path was = std::filesystem::current_path();
    const struct {
        const char* setting; // nullptr: absent
        std::string below;   // of dir, what pane 0 shows; "-" for the setting itself
    } cases[] = {
        {"kept", "kept"}, {"gone", ""}, {"afile", ""}, {"Q:\\", "-"}, {"", ""}, {nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "(absent)");
        make_dir("kept");
        make_file("afile");
        std::filesystem::current_path(dir);
        // Plain names are placed below the test's directory, while "Q:\" has a colon second and is
        // passed on as it is. The check of the first character keeps the empty string from being
        // read past its end.
        const bool relative = c.setting && c.setting[0] && c.setting[1] != ':';
        const std::string setting = relative ? dos_path(c.setting) : c.setting ? c.setting : "";
        if (c.setting) {
            write_setting("Directory", setting.c_str());
        }
        start();
        EXPECT_EQ(panes_state().panes[0].path, c.below == "-" ? setting : dos_path(c.below));
        if (c.below == "-") {
            // A root is taken untested; its listing reports that it cannot be read.
            EXPECT_STREQ(status_line().text, "This drive or directory cannot be read.");
        }
        // The current directory belongs to the whole process, so it is put back before the fixture
        // ends and other tests run.
        std::filesystem::current_path(was);
        TearDown();
        SetUp();
    }
}

// An empty path is how a pane stands for the drive list. It must be written as an empty value over
// the old directory, which differs from leaving the setting absent.
TEST_F(Commands, ClosingOnTheDriveListWritesAnEmptyDirectory) {
    write_setting("Directory", dos_path().c_str());
    start();
    panes_state().panes[0].path[0] = 0;
    shell_state().main_window->close();
    EXPECT_TRUE(shell_state().window_destroyed);
    EXPECT_EQ(read_setting("Directory"), "");
}

TEST_F(Commands, TerminationSignalsCloseTheWindowAsItsCloseBoxWould) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        start();
        // The signal arrives before the loop runs, so it has to be remembered and acted on inside
        // run_main_loop(), which then returns 0. Left to its default action it would end the test
        // program.
        raise(signal);
        EXPECT_EQ(run_main_loop(), 0);
        EXPECT_TRUE(shell_state().window_destroyed);
        EXPECT_EQ(read_setting("Directory"), panes_state().panes[0].path);
        TearDown();
        SetUp();
    }
}

} // namespace
