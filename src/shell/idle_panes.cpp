#include "shell/idle_panes.h"

#include "files/fs.h"
#include "files/requester.h"
#include "link/engine.h"
#include "link/link_state.h"
#include "panes/pane.h"
#include "panes/panes_state.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "shell/shell.h"

namespace {

constexpr Ticks QUIET_BEFORE_LISTING = 9;

// list_pane raises busy_depth itself and waits for the other computer.
u8 list_pane_from_idle(int pane) {
    leave_busy();
    const u8 result = list_pane(pane);
    enter_busy();
    return result;
}

} // namespace

void idle_panes() {
    if (follow_names_mode()) {
        // Both lists change names: pane 0 at once, pane 1 once the link is quiet.
        list_pane_from_idle(0);
        if (link_state().connected) {
            shell_state().remote_list_state = LIST_BUSY;
        }
    }
    char* path = panes_state().panes[1].path;
    if (link_state().connected && shell_state().remote_list_state == LIST_BUSY &&
        ticks_since(link_state().last_exchange_at) > QUIET_BEFORE_LISTING) {
        bool answered = false;
        if (!path[0] && !panes_state().panes[1].named) {
            // The directory shown in the other computer's own pane 0.
            answered = request_current_directory(1, path, PATH_SIZE) >= 0;
        }
        if (path[0] || answered || panes_state().panes[1].named) {
            shell_state().remote_list_state = list_pane_from_idle(1);
        }
        // A failed attempt is repeated after the next quiet period.
        note_exchange();
    } else if (!link_state().connected && shell_state().remote_list_state != LIST_NO_LINK) {
        // The next connection starts again from the other computer's own directory.
        shell_state().remote_list_state = LIST_NO_LINK;
        path[0] = 0;
    }
}

void relist_after_session(u8 changes) {
    // The other computer's progress line goes with its session.
    if (status_line().progress[0]) {
        clear_progress();
    }
    if (changes & 2) {
        list_pane_from_idle(0);
    }
    if (changes & 1) {
        shell_state().remote_list_state = LIST_BUSY;
    }
}
