#include "panes/layout.h"

#include "panes/panes_state.h"
#include "panes/window_hooks.h"

namespace {

int header_height() {
    return 2 * panes_state().text_height + 8;
}

int status_height() {
    return panes_state().text_height + 10;
}

} // namespace

void layout_main_window(int cx, int cy, int toolbar_height) {
    const int col = (cx - 12) / 2;
    const int hh = header_height();
    const int sh = status_height();
    const int tb = toolbar_height;
    panes_state().status_rect = {0, cy - sh, cx, cy};
    for (int i = 0; i < 2; ++i) {
        const int x = 4 + i * (col + 4);
        const int list_top = tb + 4 + hh;
        panes_state().panes[i].header = {x, tb + 4, x + col, list_top};
        panes_state().window_hooks.move_list(i, x, list_top, col, cy - sh - 4 - list_top);
    }
    panes_state().window_hooks.invalidate_window();
}

int whole_row_width() {
    // The name from 4 pixels in, then 4 pixels to the name's clip edge and
    // the size and date columns.
    return 4 + panes_state().name_width + 4 + panes_state().size_date_width;
}

int client_width_around(int list_width) {
    return 2 * list_width + 12;
}

int client_height_around(int list_height, int toolbar_height) {
    return toolbar_height + 4 + header_height() + list_height + 4 + status_height();
}

ProgressFill progress_fill(u32 position, u32 total, int width) {
    // Bring the total to at most 1,000,000 so that the products stay in 32 bits.
    while (total > 1000000) {
        position >>= 1;
        total >>= 1;
    }
    if (position >= total) {
        return {100, width};
    }
    return {position * 100 / total, static_cast<int>(position * static_cast<u32>(width) / total)};
}
