#pragma once
// The window's status line and progress bar: the one place where the
// window reports what happens. The texts come from the fronts' words for
// the core's events and codes.
#include "platform/hooks.h"
#include "platform/types.h"

#include <cstdint>

struct StatusLine {
    char text[160] = {};
    char progress[100] = {};
    u32 position = 0;
    u32 total = 0;
    // When the message in place was set, and whether one is held: a
    // message stands STATUS_HOLD_MS before a passing text replaces it.
    std::uint64_t message_set_at = 0;
    bool message_in_place = false;
    // The message in place is a notice, held until another message.
    bool notice_in_place = false;
};

// The window's status line, in the panes' record.
StatusLine& status_line();

// A message: the answer to something the user did, or news of the link (a
// loss above all). Copies at most 159 characters and empties the progress
// line; another message replaces it at once.
void set_status_text(const char* text);
// A passing text, the looking status: shown as set_status_text shows it,
// but only once no message is held, and holding nothing itself.
void set_passing_status(const char* text);
// A notice: a message that no passing text replaces, however long it has
// stood, until another message does: something the user must see, such as
// a drive left out.
void show_notice(const char* text);
// The progress line and the bar's values of a copy; the window repaints.
void show_progress(const char* text, u32 position, u32 total);
// Takes the progress line and the bar's values away.
void clear_progress();
// The link's report in words: the search, the speed test and the gone
// devices pass (and wait while a progress line shows), the connection and
// its loss are messages.
void show_link_status(const LinkStatus& status);
// After the ports were (re)opened: the looking text when a port is open,
// otherwise why the first port tried could not be opened, or failure_text
// when none was tried.
void show_port_status(const char* failure_text);
