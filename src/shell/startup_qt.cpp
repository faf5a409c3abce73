/*
 * Takes start-up through its ordered steps, then hands over to the main loop.
 */
#include "shell/startup_qt.h"

#include "panes/paint_qt.h"
#include "panes/pane.h"
#include "shell/loop_qt.h"
#include "shell/main_window_qt.h"
#include "shell/shell.h"
#include "shell/startup.h"

bool start_program() {
    if (!prepare_program()) {
        return false;
    }
    measure_list_font();
    install_event_hooks();
    // Not kept here: shell_state().main_window must point to it before show() below.
    new MainWindow();
    read_settings();
    // Opens the port choice read_settings has just stored.
    start_link();
    shell_state().main_window->show();
    list_pane(0);
    fill_list_box(1);
    shell_state().main_window->start_timer();
    return true;
}

int win_main() {
    if (!start_program()) {
        // A failed start also exits with 0.
        return 0;
    }
    return run_main_loop();
}
