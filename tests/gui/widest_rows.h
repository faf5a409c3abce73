#pragma once
// Rows with the widest names, sizes and dates a list can be given, and
// where their ink falls once drawn.
#include <vector>

// Pane 0 and pane 1 show ".." and then the widest rows, followed by enough
// short ones for a scroll bar.
void show_widest_rows();

struct RowInk {
    int name_last;  // the last ink column of the name column, -1 for none
    int size_first; // the first ink column right of the name column
};

// Each widest row of pane's list as drawn now, in the grab's pixels.
std::vector<RowInk> widest_row_ink(int pane);

// With the window as started: at its default size and at its minimum, the
// end of every widest name is drawn where it is in a list wide enough for
// anything, left of the size column.
void expect_whole_names_at_default_and_minimum_sizes();
