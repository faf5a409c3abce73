#include "platform/status.h"

#include "platform/hooks.h"
#include "platform/text.h"

char status_text[160];
char progress_text[100];
u32 progress_position;
u32 progress_total;

void set_status_text(const char* text) {
    copy_bounded(status_text, text, sizeof status_text);
    progress_text[0] = 0;
    front_hooks.status_changed();
}

void clear_progress() {
    progress_text[0] = 0;
    progress_total = 0;
    progress_position = 0;
    front_hooks.status_changed();
}

void status_reset() {
    status_text[0] = 0;
    progress_text[0] = 0;
    progress_total = 0;
    progress_position = 0;
}
