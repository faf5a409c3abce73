// The status line on the window's own 55 ms timer: a message stays in place
// a while before the looking status takes over, and a change of the link
// takes the progress bar away with its line.
#include "window_fixture.h"

#include "files/files_state.h"
#include "link/engine.h"
#include "link/link_state.h"
#include "panes/file_list_qt.h"
#include "panes/layout.h"
#include "panes/panes_state.h"
#include "panes/status_line.h"
#include "platform/clock.h"
#include "platform/platform_state.h"
#include "shell/commands.h"
#include "shell/main_window_qt.h"
#include "shell/shell.h"

#include <QAction>
#include <QApplication>
#include <QPalette>
#include <QTest>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

namespace {

// The program's clock: real time, until the test stops it to look at the
// window at moments of its choosing. The window's timers run in real time
// meanwhile and find the program's time wherever the test has put it.
std::uint64_t (*real_clock)() = nullptr;
std::uint64_t offset_ms = 0;
bool stopped = false;
std::uint64_t stopped_at = 0;

std::uint64_t program_clock() {
    return stopped ? stopped_at : real_clock() + offset_ms;
}

void stop_clock() {
    stopped_at = program_clock();
    stopped = true;
}

// Runs act with the clock going, for the waits it may make, and stops the
// clock when act has done.
void with_clock_going(const std::function<void()>& act) {
    offset_ms = stopped_at - real_clock();
    stopped = false;
    act();
    stop_clock();
}

class StatusLine : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        real_clock = platform_state().clock_source;
        offset_ms = 0;
        stopped = false;
        platform_state().clock_source = program_clock;
        start_on_a_port();
        stop_clock();
    }
    void TearDown() override {
        link_state().connected = 0;
        WindowTest::TearDown();
        platform_state().clock_source = real_clock;
    }
    // Moves the program's clock on by ms and lets the window's timer tick.
    static void later(int ms) {
        stopped_at += std::uint64_t(ms);
        QTest::qWait(150);
    }
};

bool looking() {
    return std::strstr(status_line().text, "   Looking on COM1 ") != nullptr &&
           std::strstr(status_line().text, " at 9,600 baud.") != nullptr;
}

TEST_F(StatusLine, AMessageStaysThreeSecondsBeforeTheLookingStatus) {
    const struct {
        const char* how;
        std::function<void()> act;
        const char* text;
    } cases[] = {
        {"F5 without a link", [] { QTest::keyClick(panes_state().file_lists[0], Qt::Key_F5); },
         "There is no connection."},
        {"Send without a link",
         [] { shell_state().main_window->menu_items[CMD_SEND - 100]->trigger(); },
         "There is no connection."},
        {"a lost connection",
         [] {
             link_state().connected = 1;
             connection_lost();
         },
         "The connection is lost. Looking for the other computer."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        later(3100);
        ASSERT_TRUE(looking()) << status_line().text;
        with_clock_going(c.act);
        // A tick later and 2 s later the message stands.
        later(0);
        EXPECT_STREQ(status_line().text, c.text);
        later(2000);
        EXPECT_STREQ(status_line().text, c.text);
        // Once 3 s have passed the looking status takes over.
        later(1100);
        EXPECT_TRUE(looking()) << status_line().text;
    }
}

QColor face() {
    return QApplication::palette().color(QPalette::Active, QPalette::Button);
}

// Whether the status area shows the progress bar's frame.
bool bar_shown(const QImage& client) {
    const Rect& s = panes_state().status_rect;
    return colour_distance(client.pixelColor(s.right - 202, (s.top + s.bottom) / 2), face()) > 90;
}

TEST_F(StatusLine, AChangeOfTheLinkTakesTheProgressBarAway) {
    const struct {
        const char* change;
        std::function<void()> act;
        const char* text;
    } cases[] = {
        {"lost",
         [] {
             link_state().connected = 1;
             connection_lost();
         },
         "The connection is lost. Looking for the other computer."},
        {"connected",
         [] {
             link_state().peer_hello[4] = 1;
             link_state().connected = 1;
             show_connection_state();
         },
         "Connected to Windows 3.1 at 9,600 baud on COM1 "},
        {"looking again",
         [] { shell_state().main_window->menu_items[CMD_CONNECT - 100]->trigger(); },
         "Looking for the other computer. Start ZOLT Link there too."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        // The other computer's copy into this one, at its end.
        std::strcpy(status_line().progress,
                    "The other computer is copying A.TXT:  5,000 of 5,000 bytes");
        status_line().total = 5000;
        status_line().position = 5000;
        shell_state().main_window->client->update();
        ASSERT_TRUE(bar_shown(grab_client()));
        with_clock_going(c.act);
        settle();
        EXPECT_EQ(std::string(status_line().text).rfind(c.text, 0), 0u) << status_line().text;
        EXPECT_FALSE(bar_shown(grab_client()));
        link_state().connected = 0;
    }
}

} // namespace
