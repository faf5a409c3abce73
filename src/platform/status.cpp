#include "platform/status.h"

#include "platform/hooks.h"
#include "platform/text.h"

char status_text[160];
char progress_text[100];
u32 progress_position;
u32 progress_total;
bool notice_shown;

void set_status_text(const char* text) {
    notice_shown = false;
    copy_bounded(status_text, text, sizeof status_text);
    progress_text[0] = 0;
    front_hooks.status_changed();
}

void show_notice(const char* text) {
    set_status_text(text);
    notice_shown = true;
}

void clear_progress() {
    progress_text[0] = 0;
    progress_total = 0;
    progress_position = 0;
    front_hooks.status_changed();
}

void status_reset() {
    notice_shown = false;
    status_text[0] = 0;
    progress_text[0] = 0;
    progress_total = 0;
    progress_position = 0;
}
