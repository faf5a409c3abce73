/*
 * Decides which toolbar commands can be chosen, where each button lies and how a press runs from
 * button down to release. A press, its moves and its release share one ToolbarState record: the
 * press marks a button, a move updates whether the pointer is still on it, and the release clears
 * the mark before it may post the command. Drawing, hiding the tooltip and posting are left to
 * window_hooks, so those hooks must be in place before events arrive.
 */
#include "toolbar/toolbar.h"

#include "files/operation.h"
#include "link/engine.h"
#include "link/link_state.h"
#include "panes/command_ids.h"
#include "panes/pane.h"
#include "panes/panes_state.h"
#include "panes/window_hooks.h"

const ToolButton tool_buttons[TOOL_BUTTONS] = {
    {CMD_CONNECT, 0, 0, "Look for the other computer"},
    {CMD_DISCONNECT, 1, 0, "Disconnect"},
    {CMD_SEND, 2, 1, "Send the selected files to the other computer"},
    {CMD_RECEIVE, 3, 0, "Receive the selected files from the other computer"},
    {CMD_STOP, 4, 0, "Stop copying (Esc)"},
    {CMD_REFRESH, 5, 1, "Refresh both lists (Ctrl+R)"},
    {CMD_SAME_ON_OTHER, 10, 0, "Same directory on the other computer (Ctrl+Right)"},
    {CMD_SAME_ON_THIS, 11, 0, "Same directory on this computer (Ctrl+Left)"},
    {CMD_ABOUT, 9, 1, "About ZOLT Link"},
};

namespace {
ToolbarState state;
}

ToolbarState& toolbar_state() {
    return state;
}

int toolbar_height() {
    return TOOLBAR_HEIGHT;
}

u8 command_enabled(u16 command) {
    const bool idle = !copy_running() && link_state().busy_depth == 0;
    if (command >= CMD_PORT_AUTOMATIC && command <= CMD_PORT_LAST) {
        return idle;
    }
    switch (command) {
    case CMD_COPY:
    case CMD_SEND:
    case CMD_RECEIVE:
        // An empty path means that pane shows no directory yet, so there is nothing to copy from
        // or to.
        return idle && link_state().connected && panes_state().panes[0].path[0] &&
               panes_state().panes[1].path[0];
    case CMD_REFRESH:
        return idle;
    case CMD_STOP:
        return copy_running();
    case CMD_CONNECT:
        return idle && !link_state().connected;
    // Tests user_disconnected and not connected, so the command can also be chosen while no link
    // is up.
    case CMD_DISCONNECT:
        return idle && !link_state().user_disconnected;
    case CMD_SAME_ON_OTHER:
    case CMD_SAME_ON_THIS:
        return idle && link_state().connected;
    // A command without a rule above counts as enabled, so a new one that needs idle or a link
    // must get its own case.
    default:
        return 1;
    }
}

void update_toolbar_buttons() {
    if (!toolbar_state().toolbar_exists) {
        return;
    }
    for (int i = 0; i < TOOL_BUTTONS; ++i) {
        const u8 enabled = command_enabled(tool_buttons[i].command);
        if (enabled != toolbar_state().button_enabled[i]) {
            toolbar_state().button_enabled[i] = enabled;
            panes_state().window_hooks.redraw_button(i);
        }
    }
}

Rect button_rect(int i) {
    int gaps = 0;
    for (int j = 0; j <= i; ++j) {
        gaps += tool_buttons[j].gap;
    }
    // Buttons are 24 wide at a step of 23, so neighbours share a frame column: button 0 spans 6 to
    // 30 and button 1 spans 29 to 53. Button 2 has the first gap and starts at 6 + 46 + 9 = 61.
    const int left = 6 + 23 * i + 9 * gaps;
    return {left, 3, left + 24, 25};
}

int button_at(int x, int y) {
    for (int i = 0; i < TOOL_BUTTONS; ++i) {
        const Rect r = button_rect(i);
        // On a shared column the lower index wins, because the search runs upwards.
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
            return i;
        }
    }
    return -1;
}

bool button_pushed_in(int i) {
    return i == toolbar_state().pressed_button && toolbar_state().pointer_on_pressed;
}

bool full_colour_strip(int depth) {
    return depth >= 15;
}

namespace {

void redraw_button(int i) {
    panes_state().window_hooks.redraw_button(i);
}

} // namespace

void press_button_at(int x, int y) {
    panes_state().window_hooks.hide_tip();
    const int i = button_at(x, y);
    if (i < 0 || !toolbar_state().button_enabled[i]) {
        return;
    }
    toolbar_state().pressed_button = static_cast<i16>(i);
    toolbar_state().pointer_on_pressed = 1;
    redraw_button(i);
}

void move_pressed_pointer(int x, int y) {
    if (toolbar_state().pressed_button < 0) {
        return;
    }
    // Off the buttons button_at gives -1, which cannot match, as pressed_button is at least 0
    // here.
    const u8 on = button_at(x, y) == toolbar_state().pressed_button;
    if (on != toolbar_state().pointer_on_pressed) {
        toolbar_state().pointer_on_pressed = on;
        redraw_button(toolbar_state().pressed_button);
    }
}

void end_button_press(bool fire) {
    if (toolbar_state().pressed_button < 0) {
        return;
    }
    const int i = toolbar_state().pressed_button;
    // A button disabled while it was held (the timer refreshes it) sends nothing.
    const bool send =
        fire && toolbar_state().pointer_on_pressed && toolbar_state().button_enabled[i];
    // Cleared before the redraw, so that button_pushed_in already reports the button as raised.
    toolbar_state().pressed_button = -1;
    toolbar_state().pointer_on_pressed = 0;
    redraw_button(i);
    // No tooltip for this button until the pointer has left it.
    toolbar_state().hover_button = static_cast<i16>(i);
    toolbar_state().tip_ticks = 81;
    if (send) {
        panes_state().window_hooks.post_command(tool_buttons[i].command);
    }
}
