#pragma once
// The main window's client area: the list font's measurements, where the
// headers, the lists and the status area go, and the progress bar's numbers.
#include "panes/pane.h"

// Places the headers, the lists and the status area for a client area of
// cx by cy pixels, below a toolbar toolbar_height pixels high, and has the
// whole area repainted.
void layout_main_window(int cx, int cy, int toolbar_height);

// The narrowest list client area whose rows show every column whole.
int whole_row_width();
// The client area in which layout_main_window gives each list box
// list_width by list_height pixels.
int client_width_around(int list_width);
int client_height_around(int list_height, int toolbar_height);

struct ProgressFill {
    u32 percent;
    int filled; // pixels of the bar's inner width
};

// The percentage and the filled width of a bar of inner width pixels.
ProgressFill progress_fill(u32 position, u32 total, int width);
