// The progress line of a copy, for this computer's own copies and for the
// other computer's copies served here, and the report that ends a copy.
#include <cstdio>
#include <cstring>

#include "files/copy.h"
#include "files/service.h"
#include "panes/format.h"
#include "panes/pane.h"
#include "panes/status.h"
#include "platform/clock.h"
#include "shell/shell.h"
#include "shell/ui_hooks.h"

namespace {

constexpr Ticks PROGRESS_INTERVAL = 4;

// The source of the file whose positions are being counted.
char counted_path[260];

// own: the positions belong to this computer's running copy; served
// positions never count into it and always carry the prefix.
void show_progress(const char* name, u32 position, u32 total, bool own) {
    if (position != 0 && position < total && ticks_since(progress_ticks) < PROGRESS_INTERVAL) {
        return;
    }
    progress_ticks = ticks_now();
    const char* file_name = file_name_part(name);

    char speed_text[20] = "";
    if (own) {
        // The file is told by its whole path, and its count never goes
        // back: after a lost link the same file is compared again from its
        // start, and those positions have counted already.
        if (!progress_name[0] || std::strcmp(counted_path, source_path) != 0) {
            copy_bounded(progress_name, file_name, sizeof progress_name);
            copy_bounded(counted_path, source_path, sizeof counted_path);
            counted_position = position;
        }
        if (position > counted_position) {
            bytes_counted += position - counted_position;
            counted_position = position;
        }
        u32 elapsed = ticks_now_32() - copy_start_ticks;
        if (elapsed > 9) {
            char speed[12];
            std::snprintf(speed_text, sizeof speed_text, "   %s/s",
                          format_size(speed, bytes_counted / elapsed * 182 / 10));
        }
    }
    char done[12];
    char whole[12];
    char line[sizeof progress_text];
    std::snprintf(line, sizeof line, "%s%s:  %s of %s%s",
                  own ? "" : "The other computer is copying ", file_name,
                  format_size(done, position), format_size(whole, total), speed_text);
    copy_oem_to_ansi(progress_text, line, sizeof progress_text);

    progress_position = position;
    progress_total = total;
    if (ui_hooks.invalidate_status) {
        ui_hooks.invalidate_status();
    }
    if (ui_hooks.update_now) {
        ui_hooks.update_now();
    }
}

} // namespace

void show_copy_progress(const char* name, u32 position, u32 total) {
    show_progress(name, position, total, copying);
}

void show_served_copy_progress(const char* name, u32 position, u32 total) {
    show_progress(name, position, total, false);
}

void report_copy_end(i16 last_result, u16 copied, u16 failed) {
    u32 seconds = (ticks_now_32() - copy_start_ticks) * 10 / 182;
    peer_changes = 0;
    copying = 0;
    refuse_requests = 0;
    progress_text[0] = 0;
    progress_total = 0;
    progress_position = 0;
    --busy_depth;
    list_pane(0);
    list_pane(1);

    char report[sizeof status_text];
    if (last_result == -ERR_STOPPED) {
        copy_bounded(report, "Stopped. Copy again to go on where it stopped.", sizeof report);
    } else if (last_result == -ERR_DISK_FULL) {
        copy_bounded(report, "The disk is full.", sizeof report);
    } else if (last_result == -ERR_BUSY) {
        copy_bounded(report, "The other computer is copying. Try again when it is ready.",
                     sizeof report);
    } else if (failed != 0) {
        copy_bounded(report, "Some files could not be copied.", sizeof report);
    } else {
        char size[12];
        std::snprintf(report, sizeof report, "Ready: %u %s, %s in %lu s.",
                      static_cast<unsigned>(copied), copied == 1 ? "item" : "items",
                      format_size(size, bytes_counted), static_cast<unsigned long>(seconds));
    }
    set_status_text(report);
    if (close_pending && ui_hooks.post_close) {
        ui_hooks.post_close();
    }
}
