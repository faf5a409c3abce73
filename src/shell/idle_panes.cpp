#include "shell/idle_panes.h"

#include "files/fs.h"
#include "files/service.h"
#include "link/engine.h"
#include "link/frames.h"
#include "link/transact.h"
#include "panes/pane.h"
#include "panes/status.h"
#include "platform/clock.h"
#include "shell/shell.h"
#include "shell/ui_hooks.h"

namespace {

constexpr Ticks QUIET_BEFORE_LISTING = 9;
constexpr Ticks QUIET_AFTER_CHANGES = 18;

// list_pane raises busy_depth itself and waits for the other computer.
u8 list_pane_from_idle(int pane) {
    --busy_depth;
    const u8 result = list_pane(pane);
    ++busy_depth;
    return result;
}

void list_other_pane() {
    char* path = panes[1].path;
    if (connected && remote_list_state == 0 &&
        ticks_since(last_exchange_at) > QUIET_BEFORE_LISTING) {
        bool answered = false;
        if (!path[0]) {
            const i16 length = transact(REQ_CURDIR, 0);
            answered = length >= 0;
            if (length > 0) {
                // The directory shown in the other computer's own pane 0.
                copy_bounded(path, reinterpret_cast<const char*>(payload_buffer),
                             length < PATH_SIZE ? length + 1 : PATH_SIZE);
            }
        }
        if (path[0] || answered) {
            remote_list_state = list_pane_from_idle(1);
        }
        // A failed attempt is repeated after the next quiet period.
        last_exchange_at = ticks_now();
    } else if (!connected && remote_list_state != 2) {
        // The next connection starts again from the other computer's own directory.
        remote_list_state = 2;
        path[0] = 0;
    }
}

void refresh_changed_panes() {
    if (peer_changes == 0 || ticks_since(last_exchange_at) <= QUIET_AFTER_CHANGES) {
        return;
    }
    if (progress_text[0]) {
        progress_text[0] = 0;
        progress_total = 0;
        progress_position = 0;
        if (ui_hooks.invalidate_status) {
            ui_hooks.invalidate_status();
        }
    }
    if (peer_changes & 2) {
        list_pane_from_idle(0);
    }
    if (peer_changes & 1) {
        remote_list_state = 0;
    }
    peer_changes = 0;
}

} // namespace

void idle_panes() {
    if (!ui_hooks.fill_list) {
        return;
    }
    list_other_pane();
    refresh_changed_panes();
}
