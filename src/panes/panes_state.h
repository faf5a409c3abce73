#pragma once
// The panes layer's state in one record: the two panes and their entries,
// the press a list follows, the list font's measurements, the status line, the window's hooks
// and the two list widgets. There is one window, so one record.
#include "panes/drag.h"
#include "panes/pane.h"
#include "panes/status_line.h"
#include "panes/window_hooks.h"
#include "platform/rect.h"

class FileList;

struct PanesState {
    Pane panes[2];
    char other_pane_path[260]; // pane 1's DOS path
    // The new list is built here and copied into the pane only when the
    // listing has ended, so that a busy answer leaves the shown list exactly
    // as it was.
    FileEntry fresh_entries[PANE_ENTRIES];
    NamedEntry named_page[PANE_ENTRIES]; // the records of one extended listing page
    u16 selection_indexes[PANE_ENTRIES];

    // The press a list follows.
    i16 drag_pane = -1;             // the pane whose list follows a press, or -1
    u8 dragging = 0;                // the pointer has moved far enough for a drag
    u8 press_was_selected = 0;      // the pressed entry was selected already
    i16 press_x = 0;                // where the press was, in the list's client
    i16 press_y = 0;                // coordinates
    u8 shown_cursor = CURSOR_ARROW; // the shape shown while dragging

    // Measured once at start-up with the list font, in pixels.
    int text_height = 0;     // a list row is text_height + 2 high
    int name_width = 0;      // the widest name a row shows
    int date_width = 0;      // the widest date + 22
    int size_date_width = 0; // the widest size text + date_width + 12
    Rect status_rect{};
    StatusLine status_line;

    WindowHooks window_hooks;
    FileList* file_lists[2] = {}; // the two lists while they exist
};

PanesState& panes_state();
