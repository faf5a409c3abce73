/*
 * Gives the hooks their initial targets, so they can be called before widgets exist. The answers
 * describe an empty window: index -1, zero items, nothing selected.
 */
#include "panes/window_hooks.h"

namespace window_defaults {

void nothing() {}
void nothing_for(int) {}
int none() {
    return -1;
}
int no_items(int, u16*, int) {
    return 0;
}
int no_index(int) {
    return -1;
}
Rect no_rect(int) {
    return Rect{};
}
int first_index(int) {
    return 0;
}
bool unselected(int, int) {
    return false;
}
void no_click(int, int, int) {}
void no_cursor(u8) {}
bool no_tip() {
    return false;
}
void no_command(u16) {}
void no_move(int, int, int, int, int) {}
void no_check(u16, bool) {}

} // namespace window_defaults
