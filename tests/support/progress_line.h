#pragma once
// The progress of a copy put into the status line as the fronts put it.
#include "files/words.h"
#include "platform/hooks.h"
#include "platform/status.h"

inline void progress_into_status_line(const CopyProgress& progress) {
    char line[sizeof progress_text];
    copy_progress_text(progress, line, sizeof line);
    show_progress(line, progress.position, progress.total);
}
