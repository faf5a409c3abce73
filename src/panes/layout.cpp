#include "panes/layout.h"

#include "panes/window_hooks.h"

int text_height = 0;
int name_width = 0;
int date_width = 0;
int size_date_width = 0;
Rect status_rect{};

namespace {

int header_height() {
    return 2 * text_height + 8;
}

int status_height() {
    return text_height + 10;
}

} // namespace

void layout_main_window(int cx, int cy, int toolbar_height) {
    const int col = (cx - 12) / 2;
    const int hh = header_height();
    const int sh = status_height();
    const int tb = toolbar_height;
    status_rect = {0, cy - sh, cx, cy};
    for (int i = 0; i < 2; ++i) {
        const int x = 4 + i * (col + 4);
        const int list_top = tb + 4 + hh;
        panes[i].header = {x, tb + 4, x + col, list_top};
        window_hooks.move_list(i, x, list_top, col, cy - sh - 4 - list_top);
    }
    window_hooks.invalidate_window();
}

int whole_row_width() {
    // The name from 4 pixels in, then 4 pixels to the name's clip edge and
    // the size and date columns.
    return 4 + name_width + 4 + size_date_width;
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
