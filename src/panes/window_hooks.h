#pragma once
// What the window's plain logic (panes, toolbar, commands) asks of its
// widgets. The Qt adapters fill these in as they create the widgets; until
// then each hook does nothing and answers as if there were no widget, so
// no caller tests a hook.
#include "platform/rect.h"
#include "platform/types.h"

namespace window_defaults {
void nothing();
void nothing_for(int);
int none();
int no_items(int pane, u16* indexes, int max);
int no_index(int pane);
Rect no_rect(int pane);
int first_index(int pane);
bool unselected(int pane, int index);
void no_click(int pane, int x, int y);
void no_cursor(u8 shape);
bool no_tip();
void no_command(u16 command);
void no_move(int pane, int x, int y, int width, int height);
void no_check(u16 command, bool checked);
} // namespace window_defaults

struct WindowHooks {
    // The whole main window must be repainted.
    void (*invalidate_window)() = window_defaults::nothing;
    // The status line or the progress bar must be repainted.
    void (*invalidate_status)() = window_defaults::nothing;
    // A pane's header rectangle must be repainted.
    void (*invalidate_header)(int pane) = window_defaults::nothing_for;
    // The pane's list box is to hold exactly panes[pane].count items.
    void (*fill_list)(int pane) = window_defaults::nothing_for;
    // Which pane's list has the keyboard focus: 0, 1, or -1 for neither.
    int (*focused_pane)() = window_defaults::none;
    // Fills indexes with the selected list indexes of the pane in ascending
    // order; returns how many (at most max).
    int (*selected_items)(int pane, u16* indexes, int max) = window_defaults::no_items;
    // The list's caret index, or -1.
    int (*caret_index)(int pane) = window_defaults::no_index;
    // The list's client rectangle, its first visible index, and whether an
    // item is selected.
    Rect (*list_client)(int pane) = window_defaults::no_rect;
    int (*top_index)(int pane) = window_defaults::first_index;
    bool (*item_selected)(int pane, int index) = window_defaults::unselected;
    // The list's own handling of a plain click at x, y: press and release.
    void (*replay_click)(int pane, int x, int y) = window_defaults::no_click;
    // The pointer's shape while a drag is followed (CURSOR_ARROW, ...).
    void (*set_drag_cursor)(u8 shape) = window_defaults::no_cursor;
    // Toolbar button i is to be redrawn now.
    void (*redraw_button)(int i) = window_defaults::nothing_for;
    // The toolbar button under the pointer while the main window is active
    // and enabled; -1 otherwise, and between the buttons.
    int (*pointer_button)() = window_defaults::none;
    // The tooltip of button i, shown near the pointer without taking focus.
    void (*show_tip)(int i) = window_defaults::nothing_for;
    void (*hide_tip)() = window_defaults::nothing;
    bool (*tip_visible)() = window_defaults::no_tip;
    // Posts a command to the main window, as a menu choice would arrive.
    void (*post_command)(u16 command) = window_defaults::no_command;
    // Posts a close request to the main window.
    void (*post_close)() = window_defaults::nothing;
    // Moves a pane's list box to x, y with the given size, in client coordinates.
    void (*move_list)(int pane, int x, int y, int width, int height) = window_defaults::no_move;
    // Gives the keyboard focus to a pane's list.
    void (*focus_list)(int pane) = window_defaults::nothing_for;
    // Puts or takes away the check mark of a menu item, by command.
    void (*check_menu_item)(u16 command, bool checked) = window_defaults::no_check;
    // Runs the About box and returns when it has been closed.
    void (*show_about)() = window_defaults::nothing;
    // A copy operation has returned and its report stands: a close that
    // waited for it follows.
    void (*copy_returned)() = window_defaults::nothing;
    // Opens the window's manual page in the desktop's help viewer.
    void (*open_manual)() = window_defaults::nothing;
};
