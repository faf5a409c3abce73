#include "panes/window_hooks.h"
#include "toolbar/toolbar.h"

i16 hover_button = -1;
i16 tip_ticks = 0;

namespace {

void hide_tip() {
    window_hooks.hide_tip();
}

// The tooltip's timing: shown on the fifth tick on one button, at once on
// the next button while one is visible, hidden after 76 ticks and not shown
// again until the pointer has left the button.
void track_hover() {
    int hover = -1;
    if (pressed_button < 0) {
        hover = window_hooks.pointer_button();
    }
    if (hover != hover_button) {
        const bool visible = window_hooks.tip_visible();
        tip_ticks = hover >= 0 && visible ? 4 : 0;
        hover_button = static_cast<i16>(hover);
        if (hover < 0) {
            hide_tip();
        }
    }
    if (hover_button < 0 || tip_ticks > 80) {
        return;
    }
    ++tip_ticks;
    if (tip_ticks == 5) {
        window_hooks.show_tip(hover_button);
    } else if (tip_ticks > 80) {
        hide_tip();
    }
}

} // namespace

void toolbar_tick() {
    update_toolbar_buttons();
    track_hover();
}

Point tip_position(int cx, int cy, const Rect& toolbar, const Rect& screen, int w, int h) {
    // From the pointer, pushed left to stay on the screen.
    int x = cx < screen.right - w ? cx : screen.right - w;
    if (x < screen.left) {
        x = screen.left;
    }
    // Below the pointer, or above the toolbar when that leaves the screen.
    int y = toolbar.bottom + 1 > cy + 18 ? toolbar.bottom + 1 : cy + 18;
    if (y + h > screen.bottom) {
        y = toolbar.top - h - 1;
    }
    return {x, y};
}

u32 tip_background(int depth) {
    return depth < 8 ? 0xFFFF00 : 0xFFFFE1;
}
