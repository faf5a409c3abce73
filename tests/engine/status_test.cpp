// The texts of the link: the looking status while searching or testing, and
// the connection texts.
#include "engine/harness.h"

#include "files/copy.h"
#include "files/files_state.h"
#include "files/words.h"
#include "link/engine.h"
#include "link/frames.h"
#include "link/link_state.h"
#include "link/ports.h"
#include "platform/clock.h"
#include "platform/hooks.h"
#include "platform/platform_state.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

namespace {

class TwoPortTest : public LinkTest {
  protected:
    int ports() const override { return 2; }
    void SetUp() override {
        LinkTest::SetUp();
        // The count starts above the longest elapsed time of the cases, so looking_for can
        // subtract without wrapping: 200000 less 70000 leaves 130000.
        set_fake_tick(200000);
    }
    void looking_for(u32 ticks) { link_state().looking_since_32 = ticks_now_32() - ticks; }
};

// The elapsed time is in ticks of the PC timer, about 18.2 a second, and the text shows whole
// seconds, rounded down: 1091 ticks are 59.9 seconds and show as 0:59, 1093 are just over 60 and
// show as 1:00.
struct LookingCase {
    u16 calls, answers, garbled;
    u32 elapsed;
    const char* text;
};

class LookingTextTest : public TwoPortTest, public ::testing::WithParamInterface<LookingCase> {};

TEST_P(LookingTextTest, LookingTextCountsCallsAnswersAndTime) {
    const LookingCase& c = GetParam();
    link_state().calls_count = c.calls;
    link_state().answers_count = c.answers;
    link_state().garbled_count = c.garbled;
    looking_for(c.elapsed);
    show_looking_status();
    EXPECT_EQ(link_text(), with_devices(c.text));
}

// The counts choose the wording. With no answers and nothing garbled the text says "no answer
// yet", but garbled frames alone bring both counts out in full. A count of one takes the singular.
// In the last case 70000 ticks are 3846 seconds, which is 64 minutes and 6 seconds, so the minutes
// run on past 60.
INSTANTIATE_TEST_SUITE_P(
    Texts, LookingTextTest,
    ::testing::Values(
        LookingCase{
            9, 2, 1, 128,
            "0:07   Looking on COM1, COM2 at 9,600 baud. Sent 9 calls, 2 answers, 1 garbled."},
        LookingCase{
            1, 1, 0, 0,
            "0:00   Looking on COM1, COM2 at 9,600 baud. Sent 1 call, 1 answer, 0 garbled."},
        LookingCase{0, 0, 0, 1093,
                    "1:00   Looking on COM1, COM2 at 9,600 baud. Sent 0 calls, no answer yet."},
        LookingCase{
            2, 0, 3, 1091,
            "0:59   Looking on COM1, COM2 at 9,600 baud. Sent 2 calls, 0 answers, 3 garbled."},
        // Past the 16-bit wrap of the tick count, an hour and more.
        LookingCase{5, 0, 0, 70000,
                    "64:06   Looking on COM1, COM2 at 9,600 baud. Sent 5 calls, no answer yet."}));

TEST_F(TwoPortTest, LookingTextShowsTheSpeedBeingTested) {
    // The value 4 shows as 57,600 baud, which the connected texts have at speed index 3, so this
    // field holds the index plus one.
    link_state().speed_test_shown = 4;
    looking_for(20);
    show_looking_status();
    EXPECT_EQ(link_text(),
              with_devices("0:01   Found the other computer on COM1. Testing 57,600 baud."));
}

TEST_F(TwoPortTest, LookingTextStaysAwayWhileSomethingElseShows) {
    looking_for(0);
    // Each flag is set alone and cleared again, so a pass proves that this one flag is enough. The
    // placeholder is written anew each time and must survive the call.
    for (u8* flag :
         {&link_state().connected, &link_state().user_disconnected, &files_state().copying}) {
        std::strcpy(link_text(), "other");
        *flag = 1;
        show_looking_status();
        EXPECT_STREQ(link_text(), "other");
        *flag = 0;
    }
}

struct ConnectedCase {
    u8 kind;
    u8 speed_index;
    const char* text;
};

class ConnectedTextTest : public TwoPortTest,
                          public ::testing::WithParamInterface<ConnectedCase> {};

TEST_P(ConnectedTextTest, ConnectedTextNamesSystemRateAndPort) {
    const ConnectedCase& c = GetParam();
    select_port(1);
    set_link_speed(c.speed_index);
    link_state().peer_hello[4] = c.kind;
    link_state().connected = 1;
    // Besides writing the text, this call trims the ports: the slot that is not selected ends with
    // handle 0, and the selected one must stay open.
    show_connection_state();
    EXPECT_EQ(link_text(), with_devices(c.text));
    EXPECT_EQ(link_state().ports_trimmed, 1);
    EXPECT_EQ(link_state().port_slots[0].handle, 0);
    EXPECT_NE(link_state().port_slots[1].handle, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ConnectedTextTest,
    ::testing::Values(ConnectedCase{0, 0, "Connected to MS-DOS at 9,600 baud on COM2."},
                      ConnectedCase{1, 3, "Connected to Windows 3.1 at 57,600 baud on COM2."},
                      ConnectedCase{2, 4, "Connected to Windows 9x/XP at 115,200 baud on COM2."},
                      ConnectedCase{7, 7, "Connected to Windows 11 at 921,600 baud on COM2."}));

TEST_F(TwoPortTest, LosingTheConnectionStartsLookingAgain) {
    // The hook is a lambda without captures, so it needs a static list to write to. That list
    // outlives the test body and is cleared first.
    static std::vector<LinkEvent> events;
    events.clear();
    platform_state().front_hooks.link_changed = [](LinkEvent e) { events.push_back(e); };
    connect_as(true);
    // A raised speed and an old start time make the resets visible; otherwise the checks for index
    // 0 and a fresh start could pass though nothing was reset.
    set_link_speed(3);
    looking_for(5000);
    connection_lost();
    EXPECT_EQ(link_state().connected, 0);
    EXPECT_EQ(link_state().current_speed_index, 0);
    EXPECT_STREQ(link_text(), "The connection is lost. Looking for the other computer.");
    EXPECT_EQ(events, std::vector<LinkEvent>{LINK_LOST});
    EXPECT_LE(ticks_now_32() - link_state().looking_since_32, 5u); // then back to 9,600 baud
    EXPECT_EQ(link_state().looking_since, Ticks(link_state().looking_since_32));
    EXPECT_EQ(link_state().ports_opened_at, link_state().looking_since);
    // Lost once is enough: the next loss finds nothing to end.
    connection_lost();
    EXPECT_EQ(events.size(), 1u);
}

// The front takes its progress bar away on each of these: every change of
// the link reaches it, after the words for it.
TEST_F(TwoPortTest, EveryChangeOfTheLinkReachesTheFront) {
    static std::vector<LinkEvent> events;
    static std::vector<u8> reports;
    platform_state().front_hooks.link_changed = [](LinkEvent e) { events.push_back(e); };
    platform_state().front_hooks.link_status_changed = [](const LinkStatus& status) {
        reports.push_back(status.state);
    };
    // Each row has one change, the one event expected for it and the status reports that go with
    // it. Starting to look again gives an event but no report.
    const struct {
        const char* change;
        std::function<void()> act;
        LinkEvent event;
        std::vector<u8> reports;
    } cases[] = {
        {"lost", [] { connection_lost(); }, LINK_LOST, {LINK_STATUS_LOST}},
        {"connected",
         [] {
             link_state().connected = 1;
             show_connection_state();
         },
         LINK_CONNECTED,
         {LINK_STATUS_CONNECTED}},
        {"looking again", [] { start_looking(); }, LINK_LOOKING, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        // Each act starts from a live connection. The lists are cleared after connecting, so that
        // whatever this step reports is not counted.
        connect_as(false);
        events.clear();
        reports.clear();
        c.act();
        EXPECT_EQ(events, std::vector<LinkEvent>{c.event});
        EXPECT_EQ(reports, c.reports);
        link_state().connected = 0;
    }
}

TEST(GoneDeviceText, SaysTheDevicesAreGoneAndOpenedAgainWhenBack) {
    const struct {
        u8 ports;
        const char* text;
    } cases[] = {
        {1, "COM1 (/dev/ttyUSB0) is gone; it is opened again when it comes back."},
        {2, "COM1 (/dev/ttyUSB0), COM2 (/dev/ttyUSB1) are gone; they are opened again when they "
            "come back."},
    };
    for (const auto& c : cases) {
        LinkStatus status;
        status.state = LINK_STATUS_GONE;
        // Both port entries are filled in for each case and only the count differs, so the
        // one-port text also proves that an entry beyond the count is not named.
        status.port_count = c.ports;
        status.ports[0] = LinkStatusPort{1, "/dev/ttyUSB0", 0};
        status.ports[1] = LinkStatusPort{2, "/dev/ttyUSB1", 0};
        char text[160];
        link_status_text(status, text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }
}

TEST_F(TwoPortTest, PortStatusTellsTheOpenPortsOrTheFirstThatFailed) {
    LinkStatus status = port_status();
    EXPECT_EQ(status.state, LINK_STATUS_PORTS_OPEN);
    link_text()[0] = 0;
    link_status_text(status, link_text(), 160);
    EXPECT_STREQ(link_text(), "Looking for the other computer. Start ZOLT Link there too.");
    close_ports();
    // With the ports closed and the old errors cleared, the error set below is the only one to
    // report. It sits at index 1, which the status gives as COM port 2, together with the name
    // that was tried.
    for (int& error : link_state().open_errors) {
        error = 0;
    }
    link_state().open_errors[1] = ENOENT;
    std::strcpy(link_state().tried_names[1], "/dev/ttyUSB7");
    status = port_status();
    EXPECT_EQ(status.state, LINK_STATUS_NO_PORT);
    EXPECT_EQ(status.failed.com, 2);
    EXPECT_STREQ(status.failed.device, "/dev/ttyUSB7");
    char expected[160];
    EXPECT_TRUE(describe_com_failure(2, expected, sizeof expected));
    link_status_text(status, link_text(), 160);
    EXPECT_STREQ(link_text(), expected);
    link_state().open_errors[1] = 0;
    // With no open port and no recorded error there is nothing to tell, and the failure words
    // still in the buffer must be replaced by an empty text.
    link_status_text(port_status(), link_text(), 160);
    EXPECT_STREQ(link_text(), "");
}

} // namespace
