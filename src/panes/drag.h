#pragma once
// Dragging the selected entries of one list onto the other, which starts
// the copy in that direction: which presses the lists take over, when a
// press becomes a drag, and what a release does.
#include "platform/types.h"

enum : u8 {
    CURSOR_ARROW,
    CURSOR_DRAG,
    CURSOR_NO_DROP,
};

// The left button's events in pane's list, in its client coordinates.
// True when the list is not to handle the event itself.
bool list_button_down(int pane, int x, int y, bool shift_or_control);
bool list_mouse_move(int pane, int x, int y, bool over_other_list);
bool list_button_up(int pane, bool over_other_list);
// Ends the press being followed, if any, and puts the arrow back.
void end_drag();
