#pragma once
// The status line and the progress bar's values: the one place where the
// program reports what happens.
#include "platform/types.h"

extern char status_text[160];
extern char progress_text[100];
extern u32 progress_position;
extern u32 progress_total;

// Copies at most 159 characters and empties progress_text.
void set_status_text(const char* text);
// Takes the progress line and the bar's values away.
void clear_progress();
// Both empty, as at start.
void status_reset();

// A text that the looking status leaves in place until another status text
// replaces it: something the user must see, such as a drive left out.
void show_notice(const char* text);
extern bool notice_shown;
