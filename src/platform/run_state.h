#pragma once
// What the copy engine and the window share while a copy runs.
#include "platform/types.h"

// Entry points that would start a listing, a copy, a port change, a drag or
// a dialog refuse while copying is set (or the link is busy).
extern u8 copying;
// The front closes as soon as no copy runs.
extern u8 close_pending;
// Bit 0: the other computer read a file here; bit 1: it wrote here.
extern u8 peer_changes;

// Every flag above back to its state at start.
void run_state_reset();
