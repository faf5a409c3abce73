#include "panes/status.h"

#include "panes/pane.h"
#include "shell/ui_hooks.h"

char status_text[160];
char progress_text[100];
u32 progress_position;
u32 progress_total;

void set_status_text(const char* text) {
    copy_bounded(status_text, text, sizeof status_text);
    progress_text[0] = 0;
    if (ui_hooks.invalidate_status) {
        ui_hooks.invalidate_status();
    }
}
