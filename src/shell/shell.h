#pragma once
// The window front's own state: the idle step, its bookkeeping of pane 1,
// and the window's answers to what the core reports.
#include "platform/types.h"

// Pane 1's listing by the idle step, as list_pane last came to: LIST_BUSY
// (due again), LIST_DONE or LIST_FAILED; LIST_NO_LINK once it has been
// forgotten for want of a connection.
extern u8 remote_list_state;
// The window closes as soon as no copy runs.
extern u8 close_pending;

// The work of one pass of the main loop that finds no window event waiting.
void idle_step();

// Fills in the core's hooks for the window's plain logic: the lists follow
// the link's changes and the other computer's session.
void install_window_events();
