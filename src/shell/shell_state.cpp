#include "shell/shell.h"

#include "link/engine.h"
#include "panes/pane.h"
#include "panes/panes_state.h"
#include "panes/window_hooks.h"
#include "platform/hooks.h"
#include "platform/platform_state.h"
#include "platform/run_state.h"
#include "shell/idle_panes.h"
#include "toolbar/toolbar.h"

namespace {

ShellState state;

void follow_link(LinkEvent event) {
    if (event == LINK_LOOKING) {
        update_toolbar_buttons();
        return;
    }
    // A new connection lists pane 1 again once the link is quiet.
    shell_state().remote_list_state = LIST_BUSY;
    // The other computer's list goes with the connection, unless a copy
    // still waits for the link to come back.
    if (event == LINK_LOST && !copying) {
        panes_state().panes[1].count = 0;
        fill_list_box(1);
    }
    panes_state().window_hooks.invalidate_window();
    update_toolbar_buttons();
}

// Both lists show what the copy changed.
void relist_after_copy(i16) {
    list_pane(0);
    list_pane(1);
    if (close_pending) {
        panes_state().window_hooks.post_close();
    }
}

} // namespace

ShellState& shell_state() {
    return state;
}

void idle_step() {
    link_idle(idle_panes);
}

void install_window_events() {
    platform_state().front_hooks.link_changed = follow_link;
    platform_state().front_hooks.session_ended = relist_after_session;
    platform_state().front_hooks.copy_ended = relist_after_copy;
}
