#pragma once
// Start-up of the window front: everything up to the main loop.

// Creates and shows the main window with its lists, reads the settings,
// opens the ports, lists pane 0 and starts the timer. False when the pane
// blocks cannot be had; nothing is shown then.
bool start_program();
// start_program, then the main loop; the exit code.
int win_main();
