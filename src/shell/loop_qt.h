#pragma once
// The main loop by hand, and the two ways long waits reach the window
// system: dispatching what is pending, and sleeping until something comes.

// Installs dispatch_pending and wait_events, and makes SIGTERM and SIGINT
// close the window as a close request would.
void install_event_hooks();
// Runs until the main window has been closed; then says goodbye and closes
// the ports. Returns the exit code.
int run_main_loop();
