#include "panes/drag.h"

#include "link/engine.h"
#include "link/link_state.h"
#include "panes/command_ids.h"
#include "panes/layout.h"
#include "panes/pane.h"
#include "panes/panes_state.h"
#include "panes/window_hooks.h"

namespace {

void replay_click(int pane, int x, int y) {
    panes_state().window_hooks.replay_click(pane, x, y);
}

void set_cursor(u8 shape) {
    panes_state().window_hooks.set_drag_cursor(shape);
}

// Takes over a press on an entry that can be dragged: the parent entry
// and drive entries never are, nor the space below the last entry.
bool press_on_item(int pane, int x, int y) {
    const Rect client = panes_state().window_hooks.list_client(pane);
    if (x < client.left || x >= client.right || y < client.top || y >= client.bottom) {
        return false;
    }
    const int index =
        y / (panes_state().text_height + 2) + panes_state().window_hooks.top_index(pane);
    if (index >= panes_state().panes[pane].count) {
        return false;
    }
    const FileEntry& entry = panes_state().panes[pane].entries[index];
    if (parent_entry(entry) || drive_entry(entry)) {
        return false;
    }
    if (panes_state().window_hooks.focused_pane() != pane) {
        panes_state().window_hooks.focus_list(pane);
    }
    panes_state().press_was_selected = panes_state().window_hooks.item_selected(pane, index);
    // An unselected entry is selected at once, as a click would do it.
    if (!panes_state().press_was_selected) {
        replay_click(pane, x, y);
    }
    panes_state().drag_pane = static_cast<i16>(pane);
    panes_state().dragging = 0;
    panes_state().press_x = static_cast<i16>(x);
    panes_state().press_y = static_cast<i16>(y);
    return true;
}

} // namespace

bool list_button_down(int pane, int x, int y, bool shift_or_control) {
    end_drag();
    if (shift_or_control || link_state().busy_depth != 0) {
        return false;
    }
    return press_on_item(pane, x, y);
}

bool list_mouse_move(int pane, int x, int y, bool over_other_list) {
    if (panes_state().drag_pane != pane) {
        return false;
    }
    const int dx =
        x > panes_state().press_x ? x - panes_state().press_x : panes_state().press_x - x;
    const int dy =
        y > panes_state().press_y ? y - panes_state().press_y : panes_state().press_y - y;
    if (!panes_state().dragging && dx < 5 && dy < 5) {
        return true;
    }
    panes_state().dragging = 1;
    set_cursor(over_other_list && link_state().connected ? CURSOR_DRAG : CURSOR_NO_DROP);
    return true;
}

bool list_button_up(int pane, bool over_other_list) {
    if (panes_state().drag_pane != pane) {
        return false;
    }
    const bool accepted = panes_state().dragging && over_other_list && link_state().connected;
    // A press on a selected entry that never moved is an ordinary click after all.
    if (!panes_state().dragging && panes_state().press_was_selected) {
        replay_click(pane, panes_state().press_x, panes_state().press_y);
    }
    end_drag();
    // Posted, so that the copy starts after this event has been handled.
    if (accepted) {
        panes_state().window_hooks.post_command(pane == 0 ? CMD_SEND : CMD_RECEIVE);
    }
    return true;
}

void end_drag() {
    if (panes_state().drag_pane < 0) {
        return;
    }
    panes_state().drag_pane = -1;
    if (panes_state().dragging) {
        set_cursor(CURSOR_ARROW);
    }
    panes_state().dragging = 0;
}
