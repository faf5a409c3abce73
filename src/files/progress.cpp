// The progress line of a copy, for this computer's own copies and for the
// other computer's copies served here.
#include <cstdio>
#include <cstring>

#include "files/copy.h"
#include "platform/clock.h"
#include "platform/format.h"
#include "platform/hooks.h"
#include "platform/platform_state.h"
#include "platform/run_state.h"
#include "platform/status.h"
#include "platform/text.h"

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
        if (ticks_now_32() - copy_start_ticks > 9) {
            char speed[12];
            std::snprintf(speed_text, sizeof speed_text, "   %s/s",
                          format_size(speed, transfer_speed()));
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
    platform_state().front_hooks.copy_progressed();
}

} // namespace

void show_copy_progress(const char* name, u32 position, u32 total) {
    show_progress(name, position, total, copying);
}

u32 transfer_speed() {
    // Compared positions passed no data: a resumed file's speed is that of
    // the part sent.
    u32 elapsed = ticks_now_32() - copy_start_ticks;
    return elapsed > 9 ? bytes_transferred / elapsed * TICKS_PER_TEN_SECONDS / 10 : 0;
}

void show_served_copy_progress(const char* name, u32 position, u32 total) {
    show_progress(name, position, total, false);
}
