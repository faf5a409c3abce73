#pragma once
// The idle step's work on the panes, run with busy_depth raised.

// Once a connection is up and the link has been quiet a while, lists pane 1
// at the other computer's own directory; forgets it when the link is down.
void idle_list_other_pane();
// Once the other computer has been quiet a second after changing files
// here, clears its progress line and relists what it changed.
void idle_refresh_panes();
