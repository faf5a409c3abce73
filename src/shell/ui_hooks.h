#pragma once
// What the program's logic asks of the window system. The Qt front fills
// these in; the headless front leaves the ones it has no use for empty.
// Every caller tests a hook before calling it.
#include "panes/pane.h"
#include "platform/types.h"

struct UiHooks {
    // Dispatches every window event that is waiting and returns (yield_messages).
    void (*dispatch_pending)();
    // Sleeps until a window event arrives, port_fd (if >= 0) is readable,
    // or timeout_ms passes. Without it the wait polls the port alone.
    void (*wait_events)(int port_fd, int timeout_ms);
    // The status area (status_rect) must be repainted.
    void (*invalidate_status)();
    // The whole main window must be repainted.
    void (*invalidate_window)();
    // A pane's header rectangle must be repainted.
    void (*invalidate_header)(int pane);
    // Paint what is invalid now, while a copy holds the thread.
    void (*update_now)();
    // The pane's list box is to hold exactly panes[pane].count items.
    void (*fill_list)(int pane);
    // Which pane's list has the keyboard focus: 0, 1, or -1 for neither.
    int (*focused_pane)();
    // Fills indexes with the selected list indexes of the pane in ascending
    // order; returns how many (at most max).
    int (*selected_items)(int pane, u16* indexes, int max);
    // The list's caret index, or -1.
    int (*caret_index)(int pane);
    // The list's client rectangle, its first visible index, and whether an
    // item is selected.
    Rect (*list_client)(int pane);
    int (*top_index)(int pane);
    bool (*item_selected)(int pane, int index);
    // The list's own handling of a plain click at x, y: press and release.
    void (*replay_click)(int pane, int x, int y);
    // The pointer's shape while a drag is followed (CURSOR_ARROW, ...).
    void (*set_drag_cursor)(u8 shape);
    // Toolbar button i is to be redrawn now. Set while the toolbar exists.
    void (*redraw_button)(int i);
    // The toolbar button under the pointer while the main window is active
    // and enabled; -1 otherwise, and between the buttons.
    int (*pointer_button)();
    // The tooltip of button i, shown near the pointer without taking focus.
    void (*show_tip)(int i);
    void (*hide_tip)();
    bool (*tip_visible)();
    // Runs the Replace question for a name (OEM); returns 'Y', 'N', 0 for
    // Cancel, or 0xFF when no question can be shown.
    u8 (*ask_replace)(const char* name);
    // Posts a command to the main window, as a menu choice would arrive.
    void (*post_command)(u16 command);
    // Posts WM_CLOSE to the main window.
    void (*post_close)();
    // Moves a pane's list box to x, y with the given size, in client coordinates.
    void (*move_list)(int pane, int x, int y, int width, int height);
    // Gives the keyboard focus to a pane's list.
    void (*focus_list)(int pane);
    // Puts or takes away the check mark of a menu item, by command.
    void (*check_menu_item)(u16 command, bool checked);
    // Runs the About box and returns when it has been closed.
    void (*show_about)();
};

extern UiHooks ui_hooks;
