// The window's status line: a message stands a while before the link's
// looking text replaces it, a notice until another message, and a copy's
// progress line keeps the looking text away.
#include "panes/status_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "files/words.h"
#include "panes/panes_state.h"
#include "platform/clock.h"
#include "platform/platform_state.h"

namespace {

std::uint64_t fake_ms;
int repaints;

LinkStatus looking(u32 seconds) {
    LinkStatus status;
    status.state = LINK_STATUS_LOOKING;
    status.elapsed_seconds = seconds;
    status.port_count = 1;
    status.ports[0] = LinkStatusPort{1, "/dev/ttyS0", 0};
    return status;
}

LinkStatus lost() {
    LinkStatus status;
    status.state = LINK_STATUS_LOST;
    return status;
}

class StatusLineModel : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_clock = platform_state().clock_source;
        platform_state().clock_source = [] { return fake_ms; };
        fake_ms = 55 * 200000;
        panes_state().status_line = StatusLine{};
        panes_state().window_hooks.invalidate_status = [] { ++repaints; };
        repaints = 0;
    }
    void TearDown() override {
        platform_state().clock_source = saved_clock;
        panes_state().status_line = StatusLine{};
        panes_state().window_hooks = WindowHooks{};
    }
    std::uint64_t (*saved_clock)() = nullptr;
};

TEST_F(StatusLineModel, AMessageStaysThreeSecondsBeforeTheLookingTextReplacesIt) {
    const struct {
        const char* how;
        std::function<void()> act;
        const char* text;
    } cases[] = {
        {"a copy asked for without a link", [] { set_status_text("There is no connection."); },
         "There is no connection."},
        {"a lost connection", [] { show_link_status(lost()); },
         "The connection is lost. Looking for the other computer."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const std::uint64_t at = fake_ms;
        c.act();
        ASSERT_STREQ(status_line().text, c.text);
        EXPECT_GT(repaints, 0);
        // A tick later, 2 s later and just short of 3 s, the message stands.
        for (std::uint64_t later : {55u, 2035u, 2970u}) {
            SCOPED_TRACE(later);
            fake_ms = at + later;
            show_link_status(looking(1));
            EXPECT_STREQ(status_line().text, c.text);
        }
        fake_ms = at + STATUS_HOLD_MS;
        show_link_status(looking(3));
        EXPECT_STREQ(status_line().text,
                     "0:03   Looking on COM1 (/dev/ttyS0) at 9,600 baud. Sent 0 calls, no answer "
                     "yet.");
        // The looking text holds nothing: the next one follows at once.
        show_link_status(looking(10));
        EXPECT_EQ(std::strncmp(status_line().text, "0:10   Looking on ", 18), 0)
            << status_line().text;
        fake_ms += 60000;
    }
}

// A notice (a drive left out, settings that cannot be saved) stays for as
// long as no other message replaces it; the looking text then comes back.
TEST_F(StatusLineModel, LookingTextLeavesANoticeInPlace) {
    const char* notice = "Drive C=share is left out: share is not an absolute path.";
    const std::uint64_t at = fake_ms;
    show_notice(notice);
    for (std::uint64_t later : {55u, 3080u, 33000u, 3300000u}) {
        SCOPED_TRACE(later);
        fake_ms = at + later;
        show_link_status(looking(1));
        EXPECT_STREQ(status_line().text, notice);
    }
    show_link_status(lost());
    fake_ms += STATUS_HOLD_MS + 55;
    show_link_status(looking(2));
    EXPECT_NE(std::strstr(status_line().text, "Looking on COM1"), nullptr) << status_line().text;
}

TEST_F(StatusLineModel, LookingTextWaitsWhileAProgressLineShows) {
    set_passing_status("other");
    show_progress("The other computer is copying A.TXT", 5000, 5000);
    show_link_status(looking(4));
    EXPECT_STREQ(status_line().text, "other");
    clear_progress();
    EXPECT_EQ(status_line().total, 0u);
    show_link_status(looking(4));
    EXPECT_EQ(std::strncmp(status_line().text, "0:04   Looking on ", 18), 0) << status_line().text;
}

// The connection's news is a message: it replaces a looking text at once
// and takes the progress line's place.
TEST_F(StatusLineModel, TheLinksNewsReplacesTheLookingTextAtOnce) {
    show_link_status(looking(4));
    show_progress("A.TXT", 1, 2);
    LinkStatus connected;
    connected.state = LINK_STATUS_CONNECTED;
    connected.port_count = 1;
    connected.ports[0] = LinkStatusPort{2, "/dev/ttyUSB0", 0};
    connected.speed = 57600;
    connected.peer_kind = 2;
    show_link_status(connected);
    EXPECT_STREQ(status_line().text,
                 "Connected to Windows 9x/XP at 57,600 baud on COM2 (/dev/ttyUSB0).");
    EXPECT_STREQ(status_line().progress, "");
}

} // namespace

namespace {

// A retried request during a copy: the frozen progress line gives way to
// the words that the program waits for the other computer.
TEST_F(StatusLineModel, WaitingForTheOtherComputerReplacesTheProgressLine) {
    show_progress("NOTES.TXT:  24.0 KB of 195.3 KB   5.5 KB/s", 24576, 200000);
    LinkStatus waiting;
    waiting.state = LINK_STATUS_WAITING;
    waiting.port_count = 1;
    waiting.ports[0] = LinkStatusPort{1, "/dev/ttyUSB0", 0};
    show_link_status(waiting);
    EXPECT_STREQ(status_line().progress, "");
    EXPECT_STREQ(status_line().text,
                 "Waiting for the other computer to answer on COM1 (/dev/ttyUSB0)...");
    EXPECT_GT(repaints, 0);
}

} // namespace
