// The texts of the link: the looking status while searching or testing, and
// the connection texts.
#include "engine/harness.h"

#include "files/copy.h"
#include "files/files_state.h"
#include "link/engine.h"
#include "link/frames.h"
#include "link/link_state.h"
#include "link/ports.h"
#include "platform/clock.h"
#include "platform/hooks.h"
#include "platform/platform_state.h"
#include "platform/status.h"

#include <cstring>
#include <functional>
#include <vector>

namespace {

class TwoPortTest : public LinkTest {
  protected:
    int ports() const override { return 2; }
    void SetUp() override {
        LinkTest::SetUp();
        set_fake_tick(200000);
    }
    void looking_for(u32 ticks) { link_state().looking_since_32 = ticks_now_32() - ticks; }
};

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
    EXPECT_EQ(status_text, with_devices(c.text));
}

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
    link_state().speed_test_shown = 4;
    looking_for(20);
    show_looking_status();
    EXPECT_EQ(status_text,
              with_devices("0:01   Found the other computer on COM1. Testing 57,600 baud."));
}

TEST_F(TwoPortTest, LookingTextStaysAwayWhileSomethingElseShows) {
    looking_for(0);
    for (u8* flag :
         {&link_state().connected, &link_state().user_disconnected, &files_state().copying}) {
        std::strcpy(status_text, "other");
        *flag = 1;
        show_looking_status();
        EXPECT_STREQ(status_text, "other");
        *flag = 0;
    }
    std::strcpy(progress_text, "copying");
    show_looking_status();
    EXPECT_STREQ(status_text, "other");
}

// A notice (a drive left out, settings that cannot be saved) stays for as
// long as no other message replaces it; the looking text then comes back.
TEST_F(TwoPortTest, LookingTextLeavesANoticeInPlace) {
    const char* notice = "Drive C=share is left out: share is not an absolute path.";
    set_fake_tick(200000);
    show_notice(notice);
    for (u32 later : {1u, 56u, 600u, 60000u}) {
        SCOPED_TRACE(later);
        set_fake_tick(200000 + later);
        show_looking_status();
        EXPECT_STREQ(status_text, notice);
    }
    set_status_text("The connection is lost. Looking for the other computer.");
    set_fake_tick(200000 + 60000 + 56);
    show_looking_status();
    EXPECT_NE(std::strstr(status_text, "Looking on COM1"), nullptr) << status_text;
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
    show_connection_state();
    EXPECT_EQ(status_text, with_devices(c.text));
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
    static std::vector<LinkEvent> events;
    events.clear();
    platform_state().front_hooks.link_changed = [](LinkEvent e) { events.push_back(e); };
    connect_as(true);
    set_link_speed(3);
    looking_for(5000);
    connection_lost();
    EXPECT_EQ(link_state().connected, 0);
    EXPECT_EQ(link_state().current_speed_index, 0);
    EXPECT_STREQ(status_text, "The connection is lost. Looking for the other computer.");
    EXPECT_EQ(events, std::vector<LinkEvent>{LINK_LOST});
    EXPECT_LE(ticks_now_32() - link_state().looking_since_32, 5u); // then back to 9,600 baud
    EXPECT_EQ(link_state().looking_since, Ticks(link_state().looking_since_32));
    EXPECT_EQ(link_state().ports_opened_at, link_state().looking_since);
    // Lost once is enough: the next loss finds nothing to end.
    connection_lost();
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(TwoPortTest, AMessageStaysThreeSecondsBeforeTheLookingTextReplacesIt) {
    const struct {
        const char* how;
        std::function<void()> act;
        const char* text;
    } cases[] = {
        {"a copy asked for without a link", [] { set_status_text("There is no connection."); },
         "There is no connection."},
        {"a lost connection",
         [this] {
             connect_as(true);
             connection_lost();
         },
         "The connection is lost. Looking for the other computer."},
    };
    // The tick at which the message went up: losing the link waits a little
    // for the line.
    static u32 shown_at;
    platform_state().front_hooks.status_changed = [] { shown_at = fake_tick(); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        set_fake_tick(200000);
        c.act();
        ASSERT_STREQ(status_text, c.text);
        const u32 at = shown_at;
        // A tick later, 2 s later and just short of 3 s, the message stands.
        for (u32 later : {1u, 37u, 54u}) {
            SCOPED_TRACE(later);
            set_fake_tick(at + later);
            show_looking_status();
            EXPECT_STREQ(status_text, c.text);
        }
        set_fake_tick(at + 56);
        show_looking_status();
        EXPECT_NE(
            std::strstr(status_text, with_devices("Looking on COM1, COM2 at 9,600 baud.").c_str()),
            nullptr)
            << status_text;
        // The looking text holds nothing: the next one follows at once.
        looking_for(200);
        show_looking_status();
        EXPECT_EQ(std::strncmp(status_text, "0:10   Looking on ", 18), 0) << status_text;
    }
}

TEST_F(TwoPortTest, AChangeOfTheLinkTakesTheProgressBarAwayWithItsLine) {
    static const std::function<void()> changes[] = {
        [] { connection_lost(); },
        [] {
            link_state().connected = 1;
            show_connection_state();
        },
        [] { start_looking(); },
    };
    for (const auto& change : changes) {
        connect_as(false);
        std::strcpy(progress_text, "The other computer is copying A.TXT");
        progress_total = 5000;
        progress_position = 5000;
        change();
        EXPECT_STREQ(progress_text, "");
        EXPECT_EQ(progress_total, 0u);
        EXPECT_EQ(progress_position, 0u);
        link_state().connected = 0;
    }
}

} // namespace
