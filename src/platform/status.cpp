/*
 * Keeps the status text and progress values in globals and decides whether a new text may replace
 * the one in place. Messages and notices pass through set_status_text, which restarts the hold;
 * passing texts are tested against it first. Both paths end in show, which also empties the
 * progress text and tells the front.
 */
#include "platform/status.h"

#include "platform/clock.h"
#include "platform/hooks.h"
#include "platform/platform_state.h"
#include "platform/text.h"

#include <cstdint>

char status_text[160];
char progress_text[100];
u32 progress_position;
u32 progress_total;

namespace {

// When the message in place was set; none is held after a reset.
std::uint64_t message_set_at = 0;
bool message_in_place = false;
// The message in place is a notice, held until another message.
bool notice_in_place = false;

void show(const char* text) {
    copy_bounded(status_text, text, sizeof status_text);
    progress_text[0] = 0;
    platform_state().front_hooks.status_changed();
}

} // namespace

void set_status_text(const char* text) {
    message_set_at = clock_ms();
    message_in_place = true;
    notice_in_place = false;
    show(text);
}

void show_notice(const char* text) {
    set_status_text(text);
    // Set after the call, because set_status_text clears the flag.
    notice_in_place = true;
}

void set_passing_status(const char* text) {
    // A message set at 10,000 ms turns passing texts away through 12,999; at 13,000 the difference
    // is 3,000 and the text is shown.
    if (notice_in_place || (message_in_place && clock_ms() - message_set_at < STATUS_HOLD_MS)) {
        return;
    }
    message_in_place = false;
    show(text);
}

void show_progress(const char* text, u32 position, u32 total) {
    copy_bounded(progress_text, text, sizeof progress_text);
    progress_position = position;
    progress_total = total;
}

void clear_progress() {
    progress_text[0] = 0;
    progress_total = 0;
    progress_position = 0;
    platform_state().front_hooks.status_changed();
}

void status_reset() {
    message_in_place = false;
    notice_in_place = false;
    status_text[0] = 0;
    progress_text[0] = 0;
    progress_total = 0;
    progress_position = 0;
}
