#include "panes/panes_state.h"
#include "panes/window_hooks.h"
#include "toolbar/toolbar.h"

namespace {

void hide_tip() {
    panes_state().window_hooks.hide_tip();
}

// The tooltip's timing: shown on the fifth tick on one button, at once on
// the next button while one is visible, hidden after 76 ticks and not shown
// again until the pointer has left the button.
void track_hover() {
    int hover = -1;
    if (toolbar_state().pressed_button < 0) {
        hover = panes_state().window_hooks.pointer_button();
    }
    if (hover != toolbar_state().hover_button) {
        const bool visible = panes_state().window_hooks.tip_visible();
        toolbar_state().tip_ticks = hover >= 0 && visible ? 4 : 0;
        toolbar_state().hover_button = static_cast<i16>(hover);
        if (hover < 0) {
            hide_tip();
        }
    }
    if (toolbar_state().hover_button < 0 || toolbar_state().tip_ticks > 80) {
        return;
    }
    ++toolbar_state().tip_ticks;
    if (toolbar_state().tip_ticks == 5) {
        panes_state().window_hooks.show_tip(toolbar_state().hover_button);
    } else if (toolbar_state().tip_ticks > 80) {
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
