/*
 * Keeps the run flags as plain globals: a stop request only raises a flag, which running code must
 * poll through should_stop.
 */
#include "platform/run_state.h"

#include "platform/hooks.h"

#include <cassert>

u8 busy_depth = 0;
u8 stop_requested = 0;
u8 stop_is_final = 0;
u32 stop_serial = 0;
Ticks last_exchange_at = 0;

void enter_busy() {
    assert(busy_depth < 255);
    ++busy_depth;
}

void leave_busy() {
    assert(busy_depth > 0);
    --busy_depth;
}

void request_stop() {
    stop_requested = 1;
    ++stop_serial;
}

void request_final_stop() {
    request_stop();
    stop_is_final = 1;
}

u8 should_stop() {
    return stop_requested;
}

void yield_messages() {
    front_hooks.dispatch_pending();
}

// stop_serial keeps its count, so a number noted before the reset still differs after the next
// request.
void run_state_reset() {
    busy_depth = 0;
    stop_requested = 0;
    stop_is_final = 0;
    last_exchange_at = 0;
}
