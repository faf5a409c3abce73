#pragma once
// The status line and the progress bar's values: the one place where the
// program reports what happens.
#include "platform/types.h"

extern char status_text[160];
extern char progress_text[100];
extern u32 progress_position;
extern u32 progress_total;

// A message: the answer to something the user did, or news of the link
// (a loss above all). It stays at least STATUS_HOLD_MS in place before a
// passing text may replace it; another message replaces it at once.
constexpr int STATUS_HOLD_MS = 3000;
// Copies at most 159 characters and empties progress_text.
void set_status_text(const char* text);
// A passing text, the looking status: shown as set_status_text shows it,
// but only once no message is held, and holding nothing itself.
void set_passing_status(const char* text);
// The progress line and the bar's values of a copy; the front repaints.
void show_progress(const char* text, u32 position, u32 total);
// Takes the progress line and the bar's values away.
void clear_progress();
// Both empty and nothing held, as at start.
void status_reset();
// A notice: a message that no passing text replaces, however long it has
// stood, until another message does: something the user must see, such as
// a drive left out.
void show_notice(const char* text);
