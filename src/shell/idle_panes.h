#pragma once
// The idle step's work on the panes, run with busy_depth raised: once a
// connection is up and the link has been quiet a while, pane 1 is listed at
// the other computer's own directory (and forgotten when the link is down);
// once the other computer has been quiet a second after changing files
// here, its progress line is cleared and what it changed is listed again.
// A front without file lists does none of it.
void idle_panes();
