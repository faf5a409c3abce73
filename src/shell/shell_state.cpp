#include "shell/shell.h"

#include "files/operation.h"
#include "link/engine.h"
#include "panes/pane.h"
#include "panes/panes_state.h"
#include "panes/window_hooks.h"
#include "platform/hooks.h"
#include "platform/platform_state.h"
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
    if (event == LINK_LOST && !copy_running()) {
        panes_state().panes[1].count = 0;
        fill_list_box(1);
    }
    panes_state().window_hooks.invalidate_window();
    update_toolbar_buttons();
}

// A close asked for while the copy ran follows once it has returned.
void close_after_copy() {
    if (shell_state().close_pending) {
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
    panes_state().window_hooks.copy_returned = close_after_copy;
}
