#pragma once
// The status line and the progress bar's values.
#include "platform/types.h"

extern char status_text[160];
extern char progress_text[100];
extern u32 progress_position;
extern u32 progress_total;

// Copies at most 159 characters, empties progress_text, repaints the status area later.
void set_status_text(const char* text);

// A text that the looking status leaves in place until another status text
// replaces it: something the user must see, such as a drive left out.
void show_notice(const char* text);
extern bool notice_shown;
