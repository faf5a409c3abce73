#pragma once
// The state that ties the program's one thread together: what runs now,
// whether the user asked it to stop, and what the other computer has been
// doing here. Both fronts and the core read and set it.
#include "platform/types.h"

// Entry points that would start a listing, a copy, a port change, a drag or
// a dialog refuse while busy_depth is not 0 or a copy runs.
extern u8 busy_depth;
// The user asked that the running operation stop.
extern u8 stop_requested;
// The stop closes the program: it ends every wait, also one begun after it.
extern u8 stop_is_final;
// Counts the stop requests, so that a wait can tell a stop asked for after
// it began from one left over from before.
extern u32 stop_serial;
// The last exchange with the other computer, for the idle step's quiet rules.
extern Ticks last_exchange_at;
// busy_depth up and down; it never goes below 0.
void enter_busy();
void leave_busy();

// Sets stop_requested (Stop, Esc, a close during a copy, a quit while
// waiting) and counts it in stop_serial.
void request_stop();
// A stop for closing the program: request_stop, and stop_is_final set.
void request_final_stop();
// The stop flag as the waiting code sees it.
u8 should_stop();
// Dispatches every event of the front that is waiting, and returns.
void yield_messages();

// Every flag above back to its state at start.
void run_state_reset();
