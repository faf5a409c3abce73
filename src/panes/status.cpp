/*
 * Holds the status and progress values; a new text requests a repaint if the hook is set.
 */
#include "panes/status.h"

#include "panes/pane.h"
#include "shell/ui_hooks.h"

char status_text[160];
char progress_text[100];
u32 progress_position;
u32 progress_total;
bool notice_shown;

void set_status_text(const char* text) {
    notice_shown = false;
    copy_bounded(status_text, text, sizeof status_text);
    progress_text[0] = 0;
    if (ui_hooks.invalidate_status) {
        ui_hooks.invalidate_status();
    }
}

void show_notice(const char* text) {
    set_status_text(text);
    // Must follow set_status_text, which clears the flag.
    notice_shown = true;
}
