#include "link/engine.h"
#include "link/ports.h"
#include "panes/pane.h"
#include "platform/clock.h"
#include "shell/idle_panes.h"
#include "shell/shell.h"

namespace {

// While looking: retries when no port could be opened, and brings back the
// ports that the last connection closed.
void reopen_ports() {
    if (ticks_since(ports_opened_at) <= 36) {
        return;
    }
    if (port_count == 0) {
        open_ports(port_choice);
    } else if (ports_trimmed) {
        ports_trimmed = 0;
        close_ports();
        open_ports(port_choice);
    } else {
        return;
    }
    ports_opened_at = ticks_now();
    scan_slot = 0;
}

} // namespace

void idle_step() {
    if (busy_depth != 0 || copying) {
        return;
    }
    ++busy_depth;
    if (!user_disconnected && !connected && !follower_testing) {
        reopen_ports();
    }
    if (port_count != 0) {
        link_step();
    }
    idle_panes();
    --busy_depth;
}
