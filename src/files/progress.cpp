// The progress of a copy, for this computer's own copies and for the other
// computer's copies served here.
#include <cstring>

#include "files/copy.h"
#include "files/files_state.h"
#include "platform/clock.h"
#include "platform/hooks.h"
#include "platform/platform_state.h"
#include "platform/text.h"

namespace {

constexpr Ticks PROGRESS_INTERVAL = 4;

// own: the positions belong to this computer's running copy; served
// positions never count into it.
void show_progress(const char* name, u32 position, u32 total, bool own) {
    FilesState& files = files_state();
    if (position != 0 && position < total &&
        ticks_since(files.progress_ticks) < PROGRESS_INTERVAL) {
        return;
    }
    files.progress_ticks = ticks_now();
    CopyProgress progress{file_name_part(name), position, total, own, false, 0};
    if (own) {
        // The file is told by its whole path, and its count never goes
        // back: after a lost link the same file is compared again from its
        // start, and those positions have counted already.
        if (!files.progress_name[0] || std::strcmp(files.counted_path, files.source_path) != 0) {
            copy_bounded(files.progress_name, progress.name, sizeof files.progress_name);
            copy_bounded(files.counted_path, files.source_path, sizeof files.counted_path);
            files.counted_position = position;
        }
        if (position > files.counted_position) {
            files.bytes_counted += position - files.counted_position;
            files.counted_position = position;
        }
        progress.speed_known = ticks_now_32() - files.copy_start_ticks > 9;
        progress.speed = transfer_speed();
    }
    platform_state().front_hooks.copy_progressed(progress);
}

} // namespace

void show_copy_progress(const char* name, u32 position, u32 total) {
    show_progress(name, position, total, files_state().copying);
}

u32 transfer_speed() {
    // Compared positions passed no data: a resumed file's speed is that of
    // the part sent.
    const FilesState& files = files_state();
    u32 elapsed = ticks_now_32() - files.copy_start_ticks;
    return elapsed > 9 ? files.bytes_transferred / elapsed * TICKS_PER_TEN_SECONDS / 10 : 0;
}

void show_served_copy_progress(const char* name, u32 position, u32 total) {
    show_progress(name, position, total, false);
}
