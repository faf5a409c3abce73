// The toolbar's rules without a window: its geometry, which buttons are
// enabled, presses, and the tooltip's timing and placement.
#include "files/files_state.h"
#include "link/engine.h"
#include "link/link_state.h"
#include "panes/pane.h"
#include "panes/panes_state.h"
#include "panes/window_hooks.h"
#include "platform/text.h"
#include "toolbar/toolbar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// What the rules asked of the window, in order.
std::vector<std::string> calls;
// The button that the pointer_button hook reports, -1 for none; run_ticks sets it before each
// tick.
int pointer = -1;
// What the tip_visible hook reports. The fake show and hide keep it up to date, so the rules see
// the effect of their own calls.
bool visible = false;

void fake_redraw(int i) {
    calls.push_back("redraw " + std::to_string(i));
}
void fake_post(u16 command) {
    calls.push_back("post " + std::to_string(command));
}
void fake_show(int i) {
    visible = true;
    calls.push_back("show " + std::to_string(i));
}
void fake_hide() {
    visible = false;
    calls.push_back("hide");
}

// The toolbar's rules work on state shared by the whole program, so SetUp brings it to one known
// start: connected, idle, directories in both panes, nothing pressed and no tip. The hooks are in
// place before the first update because that update already asks for redraws. The calls are
// cleared last, so a test sees only those it caused itself.
class Toolbar : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(allocate_panes());
        panes_state().window_hooks = WindowHooks{};
        panes_state().window_hooks.redraw_button = fake_redraw;
        panes_state().window_hooks.post_command = fake_post;
        panes_state().window_hooks.show_tip = fake_show;
        panes_state().window_hooks.hide_tip = fake_hide;
        panes_state().window_hooks.tip_visible = [] { return visible; };
        panes_state().window_hooks.pointer_button = [] { return pointer; };
        toolbar_state().toolbar_exists = 1;
        set_state(0, 0, 1, 0, "C:\\", "C:\\DOS");
        // Starting from all grey makes the update work out the enabled buttons anew, whatever the
        // test before left here.
        for (u8& e : toolbar_state().button_enabled) {
            e = 0;
        }
        update_toolbar_buttons();
        toolbar_state().pressed_button = -1;
        toolbar_state().pointer_on_pressed = 0;
        toolbar_state().hover_button = -1;
        toolbar_state().tip_ticks = 0;
        pointer = -1;
        visible = false;
        calls.clear();
    }
    void TearDown() override {
        panes_state().window_hooks = WindowHooks{};
        toolbar_state().toolbar_exists = 0;
        set_state(0, 0, 0, 0, "", "");
    }
    // Only writes the state. The buttons follow when update_toolbar_buttons runs, so a test has to
    // call it, or go through code that does, before it looks at them.
    static void set_state(u8 copy, u8 busy, u8 link, u8 disconnected, const char* left,
                          const char* right) {
        files_state().copying = copy;
        link_state().busy_depth = busy;
        link_state().connected = link;
        link_state().user_disconnected = disconnected;
        copy_bounded(panes_state().panes[0].path, left, 260);
        copy_bounded(panes_state().panes[1].path, right, 260);
    }
    // The centre of button i.
    static int x_of(int i) { return button_rect(i).left + 12; }
};

// Lefts 23 apart with a width of 24 make neighbours share one column: button 0 covers 6 to 29 and
// button 1 starts at 29. A larger step is a gap between groups, such as 53 to 60 between buttons 1
// and 2.
TEST_F(Toolbar, ButtonsSitAtTheirLeftEdges) {
    const int lefts[TOOL_BUTTONS] = {6, 29, 61, 84, 107, 139, 162, 185, 217};
    for (int i = 0; i < TOOL_BUTTONS; ++i) {
        const Rect r = button_rect(i);
        EXPECT_EQ(r.left, lefts[i]) << i;
        EXPECT_EQ(r.right - r.left, 24) << i;
        EXPECT_EQ(r.top, 3) << i;
        EXPECT_EQ(r.bottom, 25) << i;
    }
}

// Left and top belong to a button, right and bottom do not: y 3 and 24 hit, 2 and 25 miss. In a
// column shared by two buttons the lower one wins, so x 29 is button 0 and x 107 is button 3.
TEST_F(Toolbar, PointsFindTheirButton) {
    const struct {
        int x, y, button;
    } cases[] = {
        {6, 3, 0},     {29, 3, 0},    {28, 24, 0},   {5, 10, -1},   {6, 2, -1},
        {6, 25, -1},   {52, 10, 1},   {53, 10, -1},  {60, 10, -1},  {61, 10, 2},
        {130, 10, 4},  {131, 10, -1}, {138, 10, -1}, {240, 24, 8},  {241, 10, -1},
        {300, 10, -1}, {107, 10, 3},  {106, 10, 3},  {216, 10, -1}, {217, 10, 8},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(button_at(c.x, c.y), c.button) << c.x << "," << c.y;
    }
}

TEST_F(Toolbar, EnabledButtonsFollowTheState) {
    // Connect, Disconnect, Send, Receive, Stop, Refresh, Same x2, About.
    const struct {
        const char* what;
        u8 copy, busy, link, disconnected;
        const char *left, *right;
        const char* enabled;
    } cases[] = {
        {"connected, directories", 0, 0, 1, 0, "C:\\", "C:\\DOS", "011101111"},
        {"connected, drive list right", 0, 0, 1, 0, "C:\\", "", "010001111"},
        {"connected, drive list left", 0, 0, 1, 0, "", "C:\\", "010001111"},
        {"looking", 0, 0, 0, 0, "C:\\", "C:\\DOS", "110001001"},
        {"disconnected by the user", 0, 0, 0, 1, "C:\\", "", "100001001"},
        {"a listing waits", 0, 1, 1, 0, "C:\\", "C:\\DOS", "000000001"},
        {"a listing waits, no link", 0, 1, 0, 0, "C:\\", "C:\\DOS", "000000001"},
        {"a copy", 1, 1, 1, 0, "C:\\", "C:\\DOS", "000010001"},
        {"a copy between its steps", 1, 0, 1, 0, "C:\\", "C:\\DOS", "000010001"},
    };
    // The cases run on from one another without a reset, so the result must depend on the present
    // state alone. One digit stands for one button, from the left: "110001001" enables 0, 1, 5 and
    // 8.
    for (const auto& c : cases) {
        set_state(c.copy, c.busy, c.link, c.disconnected, c.left, c.right);
        update_toolbar_buttons();
        std::string got;
        for (u8 e : toolbar_state().button_enabled) {
            got += e ? '1' : '0';
        }
        EXPECT_EQ(got, c.enabled) << c.what;
    }
}

// The state goes from "011101111" to "000010001". Buttons 0 and 8 keep their value and so must not
// appear among the redraws.
TEST_F(Toolbar, OnlyChangedButtonsAreRedrawn) {
    set_state(1, 1, 1, 0, "C:\\", "C:\\DOS");
    update_toolbar_buttons();
    // Disconnect, Send, Receive, Refresh and the two Same buttons go grey; Stop lights up.
    EXPECT_EQ(calls, (std::vector<std::string>{"redraw 1", "redraw 2", "redraw 3", "redraw 4",
                                               "redraw 5", "redraw 6", "redraw 7"}));
    calls.clear();
    // The same state again changes no button, so nothing may be redrawn.
    update_toolbar_buttons();
    EXPECT_TRUE(calls.empty());
}

TEST_F(Toolbar, NothingIsEvaluatedWithoutTheWindow) {
    toolbar_state().toolbar_exists = 0;
    set_state(1, 1, 1, 0, "C:\\", "C:\\DOS");
    update_toolbar_buttons();
    // During a copy button 4 would be enabled, as the table of states above shows. It is still 0
    // from SetUp, so the update did nothing.
    EXPECT_EQ(toolbar_state().button_enabled[4], 0);
}

// Button 5 covers x 139 to 162 and is pressed at its centre, 151. The release posts its command
// only if the last position was on the button: 156 still is, 174 is button 6 and 136 lies in the
// gap before it. Coming back to 151 makes the release count again.
TEST_F(Toolbar, PressesAndReleases) {
    const struct {
        const char* what;
        std::vector<int> moves; // x positions while held; y stays 10
        std::vector<std::string> posted;
    } cases[] = {
        {"click", {}, {"post 103"}},       {"moved within the button", {x_of(5) + 5}, {"post 103"}},
        {"moved off", {x_of(6)}, {}},      {"moved off and back", {x_of(6), x_of(5)}, {"post 103"}},
        {"moved into the gap", {136}, {}},
    };
    for (const auto& c : cases) {
        calls.clear();
        press_button_at(x_of(5), 10);
        EXPECT_TRUE(button_pushed_in(5)) << c.what;
        for (int x : c.moves) {
            move_pressed_pointer(x, 10);
        }
        end_button_press(true);
        EXPECT_FALSE(button_pushed_in(5)) << c.what;
        // Redraws and the hiding of the tip are recorded too; only the posts matter here.
        std::vector<std::string> posted;
        for (const std::string& call : calls) {
            if (call.rfind("post", 0) == 0) {
                posted.push_back(call);
            }
        }
        EXPECT_EQ(posted, c.posted) << c.what;
    }
}

TEST_F(Toolbar, ADoubleClickSendsTwice) {
    // Press, release, the second press as a double click, release.
    press_button_at(x_of(8), 10);
    end_button_press(true);
    press_button_at(x_of(8), 10);
    end_button_press(true);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "post 106"), 2);
}

// With a link button 0 is disabled, x 56 lies in a gap and x 250 is right of the last button. The
// press still hides the tip, but it holds no button, so the release adds no call.
TEST_F(Toolbar, DisabledButtonsAndGapsTakeNoPress) {
    for (int x : {x_of(0), 56, 250}) {
        calls.clear();
        press_button_at(x, 10);
        EXPECT_EQ(toolbar_state().pressed_button, -1) << x;
        end_button_press(true);
        EXPECT_EQ(calls, std::vector<std::string>{"hide"}) << x;
    }
}

TEST_F(Toolbar, AButtonDisabledWhileHeldSendsNothing) {
    press_button_at(x_of(2), 10);
    // A listing that waits disables button 2 while it is held.
    set_state(0, 1, 1, 0, "C:\\", "C:\\DOS");
    toolbar_tick();
    // Drops what the tick caused, so that only the calls of the release are compared: the button
    // is drawn once more and no command is posted.
    calls.clear();
    end_button_press(true);
    EXPECT_EQ(calls, std::vector<std::string>{"redraw 2"});
}

TEST_F(Toolbar, ACancelledPressSendsNothing) {
    press_button_at(x_of(5), 10);
    calls.clear();
    // With false the button is let go and redrawn, but nothing is posted although the pointer is
    // still on it.
    end_button_press(false);
    EXPECT_EQ(calls, std::vector<std::string>{"redraw 5"});
    EXPECT_EQ(toolbar_state().pressed_button, -1);
}

// The pointer's button at each tick, and what the tooltip did at that tick.
struct Tick {
    int pointer;
    const char* tip; // "", "show N" or "hide"
};

// Plays one toolbar_tick per entry and compares what it did. The calls of a tick are joined
// without a separator, so two calls in one tick fail against a single expected one. Toolbar state
// is not reset, so a second run in the same test carries on where the first ended.
void run_ticks(const std::vector<Tick>& ticks, const char* what) {
    for (size_t t = 0; t < ticks.size(); ++t) {
        pointer = ticks[t].pointer;
        calls.clear();
        toolbar_tick();
        std::string got;
        for (const std::string& call : calls) {
            got += call;
        }
        EXPECT_EQ(got, ticks[t].tip) << what << ", tick " << t + 1;
    }
}

// A rest of n ticks on one button during which the tip must neither come nor go.
std::vector<Tick> resting(int button, int n) {
    return std::vector<Tick>(size_t(n), Tick{button, ""});
}

std::vector<Tick> operator+(std::vector<Tick> a, const std::vector<Tick>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Four ticks pass in silence and the fifth shows the tip. The two after it check that it is not
// shown again.
TEST_F(Toolbar, TheTipComesOnTheFifthTick) {
    run_ticks(resting(3, 4) + std::vector<Tick>{{3, "show 3"}} + resting(3, 2), "resting");
}

TEST_F(Toolbar, ADisabledButtonHasItsTipToo) {
    ASSERT_EQ(toolbar_state().button_enabled[0], 0);
    run_ticks(resting(0, 4) + std::vector<Tick>{{0, "show 0"}}, "disabled");
}

// The tip comes on tick 5 and, after 75 quiet ticks, goes on tick 81. Another 30 ticks on the
// button bring nothing. Leaving it calls hide once more, though the tip is already gone, and only
// then does a new count of five begin.
TEST_F(Toolbar, TheTipStaysSeventySixTicksAndNotAgainUntilLeft) {
    run_ticks(resting(2, 4) + std::vector<Tick>{{2, "show 2"}} + resting(2, 75) +
                  std::vector<Tick>{{2, "hide"}} + resting(2, 30) +
                  std::vector<Tick>{{-1, "hide"}} + resting(2, 4) +
                  std::vector<Tick>{{2, "show 2"}},
              "long rest");
}

TEST_F(Toolbar, TheNextButtonShowsAtOnceWhileATipIsVisible) {
    run_ticks(resting(2, 4) + std::vector<Tick>{{2, "show 2"}, {3, "show 3"}, {4, "show 4"}},
              "sliding");
}

// Three ticks on button 2 do not count towards button 3, which needs its own five.
TEST_F(Toolbar, TheNextButtonWaitsWhenNoTipIsVisible) {
    run_ticks(resting(2, 3) + resting(3, 4) + std::vector<Tick>{{3, "show 3"}}, "early");
}

// The gap hides the tip, so button 3 is no longer reached with a tip visible and has to wait the
// full five ticks.
TEST_F(Toolbar, AGapHidesTheTipAndStartsTheCountAgain) {
    run_ticks(resting(2, 4) + std::vector<Tick>{{2, "show 2"}, {-1, "hide"}} + resting(3, 4) +
                  std::vector<Tick>{{3, "show 3"}},
              "gap");
}

// The press itself hides the tip at once, and the first tick while held hides it again, because
// the tracking goes from button 5 to none. After the release the pointer rests on the button for
// ten ticks without a tip; it must leave before the count starts again.
TEST_F(Toolbar, APressHidesTheTipAndTheButtonStaysQuietUntilLeft) {
    run_ticks(resting(5, 4) + std::vector<Tick>{{5, "show 5"}}, "before");
    calls.clear();
    press_button_at(x_of(5), 10);
    EXPECT_EQ(calls.front(), "hide");
    EXPECT_FALSE(visible);
    // Held: the tracking sees no button.
    run_ticks(std::vector<Tick>{{5, "hide"}} + resting(5, 2), "held");
    end_button_press(true);
    run_ticks(resting(5, 10) + std::vector<Tick>{{-1, "hide"}} + resting(5, 4) +
                  std::vector<Tick>{{5, "show 5"}},
              "after");
}

// The tip is 120 by 20. Its y is the larger of the pointer's plus 18 and the toolbar's bottom plus
// 1: 60 gives 78, but 42 gives 60, so 70 is taken. At x 1000 it would end at 1120 and is moved to
// 904, while 903 ends at 1023 and stays. If it would pass the bottom of the screen it goes above
// the toolbar, at 709; from 748 it ends exactly at 768 and still fits.
TEST_F(Toolbar, TipPlacement) {
    const Rect screen{0, 0, 1024, 768};
    const struct {
        const char* what;
        int cx, cy;
        Rect toolbar;
        int x, y;
    } cases[] = {
        {"below the pointer", 100, 60, {50, 40, 650, 69}, 100, 78},
        {"below the toolbar when the pointer is high in it", 100, 42, {50, 40, 650, 69}, 100, 70},
        {"pushed left at the right edge", 1000, 60, {500, 40, 1100, 69}, 1024 - 120, 78},
        {"right edge not reached", 903, 60, {500, 40, 1100, 69}, 903, 78},
        {"above the toolbar at the bottom", 100, 740, {50, 730, 650, 759}, 100, 730 - 20 - 1},
        {"just fits at the bottom", 100, 730, {50, 702, 650, 731}, 100, 748},
    };
    for (const auto& c : cases) {
        const Point p = tip_position(c.cx, c.cy, c.toolbar, screen, 120, 20);
        EXPECT_EQ(p.x, c.x) << c.what;
        EXPECT_EQ(p.y, c.y) << c.what;
    }
    // A tip wider than the screen starts at its left edge.
    EXPECT_EQ(tip_position(10, 60, {0, 40, 600, 69}, {0, 0, 100, 768}, 120, 20).x, 0);
}

// The two limits are separate: the tip turns to the paler colour at depth 8, the strip to full
// colour only at 15. Depths 8 and 14 therefore have the pale tip without the full-colour strip.
TEST_F(Toolbar, StripsAndTipColourByDepth) {
    const struct {
        int depth;
        bool full_colour;
        u32 tip;
    } cases[] = {
        {1, false, 0xFFFF00}, {4, false, 0xFFFF00}, {8, false, 0xFFFFE1}, {14, false, 0xFFFFE1},
        {15, true, 0xFFFFE1}, {16, true, 0xFFFFE1}, {24, true, 0xFFFFE1}, {32, true, 0xFFFFE1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(full_colour_strip(c.depth), c.full_colour) << c.depth;
        EXPECT_EQ(tip_background(c.depth), c.tip) << c.depth;
    }
}

} // namespace
