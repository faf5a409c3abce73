#pragma once
// The progress of a copy put into words as the fronts put it, kept for the
// test to read.
#include "files/words.h"
#include "platform/hooks.h"

struct ShownProgress {
    char text[100] = {};
    u32 position = 0;
    u32 total = 0;
};

inline ShownProgress& shown_progress() {
    static ShownProgress shown;
    return shown;
}

inline void progress_into_status_line(const CopyProgress& progress) {
    copy_progress_text(progress, shown_progress().text, sizeof shown_progress().text);
    shown_progress().position = progress.position;
    shown_progress().total = progress.total;
}
