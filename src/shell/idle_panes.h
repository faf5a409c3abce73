#pragma once
// The idle step's work on the panes, run with busy_depth raised: once a
// connection is up and the link has been quiet a while, pane 1 is listed at
// the other computer's own directory (and forgotten when the link is down).
#include "platform/types.h"

void idle_panes();
// After the other computer's session here: what it changed (bit 1) is
// listed again in pane 0, and pane 1 once more after it read here (bit 0).
void relist_after_session(u8 changes);
