/*
 * Decides which text holds the status line and asks the window hook to repaint it. Messages and
 * notices go in at once, while a passing text gives way to a notice or to a message still within
 * its hold time. Status texts of either kind end in show, which also empties the progress line.
 */
#include "panes/status_line.h"

#include "files/words.h"
#include "link/engine.h"
#include "panes/panes_state.h"
#include "platform/clock.h"
#include "platform/text.h"

#include <cstring>

namespace {

void show(const char* text) {
    copy_bounded(status_line().text, text, sizeof status_line().text);
    status_line().progress[0] = 0;
    panes_state().window_hooks.invalidate_status();
}

} // namespace

StatusLine& status_line() {
    return panes_state().status_line;
}

void set_status_text(const char* text) {
    status_line().message_set_at = clock_ms();
    status_line().message_in_place = true;
    status_line().notice_in_place = false;
    show(text);
}

void show_notice(const char* text) {
    set_status_text(text);
    // Set last, because set_status_text clears this flag.
    status_line().notice_in_place = true;
}

void set_passing_status(const char* text) {
    const StatusLine& line = status_line();
    if (line.notice_in_place ||
        (line.message_in_place && clock_ms() - line.message_set_at < STATUS_HOLD_MS)) {
        return;
    }
    // Ends the hold, so later passing texts go in without looking at the clock.
    status_line().message_in_place = false;
    show(text);
}

void show_progress(const char* text, u32 position, u32 total) {
    copy_bounded(status_line().progress, text, sizeof status_line().progress);
    status_line().position = position;
    status_line().total = total;
}

void clear_progress() {
    status_line().progress[0] = 0;
    status_line().total = 0;
    status_line().position = 0;
    panes_state().window_hooks.invalidate_status();
}

void show_link_status(const LinkStatus& status) {
    // As large as the line's own text, so nothing more is cut when it is copied there and the
    // comparison below stays exact.
    char text[sizeof status_line().text];
    link_status_text(status, text, sizeof text);
    if (status.state != LINK_STATUS_LOOKING && status.state != LINK_STATUS_TESTING &&
        status.state != LINK_STATUS_GONE) {
        set_status_text(text);
    } else if (!status_line().progress[0] && std::strcmp(text, status_line().text) != 0) {
        set_passing_status(text);
    }
}

void show_port_status(const char* failure_text) {
    char text[sizeof status_line().text];
    link_status_text(port_status(), text, sizeof text);
    set_status_text(text[0] ? text : failure_text);
}
