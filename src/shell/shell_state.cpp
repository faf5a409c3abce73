#include "shell/shell.h"

#include "shell/ui_hooks.h"

UiHooks ui_hooks{};

u8 port_choice = 0;
Ticks looking_since = 0;
u32 looking_since_32 = 0;
u8 stop_requested = 0;
u8 close_pending = 0;
u32 stop_serial = 0;

u8 user_disconnected = 0;
Ticks ports_opened_at = 0;
u8 remote_list_state = 2;
Ticks last_exchange_at = 0;
u8 peer_changes = 0;

void yield_messages() {
    if (ui_hooks.dispatch_pending) {
        ui_hooks.dispatch_pending();
    }
}

u8 should_stop() {
    return stop_requested;
}

void request_stop() {
    stop_requested = 1;
    ++stop_serial;
}
