#pragma once
// The window front's own state: the idle step, its bookkeeping of pane 1,
// and the window's answers to what the core reports.
#include "panes/pane.h"
#include "platform/types.h"

#include <string>

class MainWindow;
class QSocketNotifier;

// The shell layer's state in one record.
struct ShellState {
    // Pane 1's listing by the idle step, as list_pane last came to:
    // LIST_BUSY (due again), LIST_DONE or LIST_FAILED; LIST_NO_LINK once it
    // has been forgotten for want of a connection.
    u8 remote_list_state = LIST_NO_LINK;
    // The main window while it exists.
    MainWindow* main_window = nullptr;
    // Set when the main window has accepted a close: the main loop ends.
    bool window_destroyed = false;
    // The program has said goodbye and closed its ports.
    bool ended = false;
    // What start-up tells of the drives (settings left out, read-only
    // drives writable through another, what each drive gives), shown once
    // the window is up.
    std::string drive_notice;
    // Written by the signal handler, read by the main loop.
    int signal_pipe[2] = {-1, -1};
    // The notifier on the current port, enabled only while a wait sleeps,
    // so that unread input never makes a dispatch of pending events run
    // forever.
    QSocketNotifier* port_notifier = nullptr;
    // The window closes as soon as no copy runs.
    u8 close_pending = 0;
};

ShellState& shell_state();

// The work of one pass of the main loop that finds no window event waiting.
void idle_step();

// Fills in the core's hooks for the window's plain logic: the lists follow
// the link's changes and the other computer's session.
void install_window_events();
