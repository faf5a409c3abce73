#include "shell/shell.h"

#include "files/operation.h"
#include "files/words.h"
#include "link/engine.h"
#include "panes/pane.h"
#include "panes/panes_state.h"
#include "panes/status_line.h"
#include "panes/window_hooks.h"
#include "platform/hooks.h"
#include "platform/platform_state.h"
#include "shell/idle_panes.h"
#include "toolbar/toolbar.h"

#include <cstdio>

namespace {

ShellState state;

// Whatever progress was shown belongs to the link's former state: the bar
// goes with the progress line. A copy that waits for the link shows its
// progress again when it goes on.
void follow_link(LinkEvent event) {
    clear_progress();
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

// A refused peer of a local socket port is told on the standard error, as
// zoltlink-cli tells it.
void tell_refused_peer(u32 user_id) {
    char text[200];
    refused_peer_text(user_id, text, sizeof text);
    std::fprintf(stderr, "zoltlink: %s\n", text);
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
    platform_state().front_hooks.link_status_changed = show_link_status;
    platform_state().front_hooks.session_ended = relist_after_session;
    platform_state().front_hooks.peer_refused = tell_refused_peer;
    panes_state().window_hooks.copy_returned = close_after_copy;
}
