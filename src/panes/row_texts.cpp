/*
 * Turns one entry into the texts of its list row. Drives and the parent entry leave early, so
 * their remaining texts stay empty.
 */
#include "panes/row_texts.h"

#include "files/fs.h"
#include "platform/format.h"
#include "platform/text.h"

#include <cstdio>

void row_texts(const FileEntry& e, RowTexts& out) {
    const bool drive = drive_entry(e);
    const bool parent = parent_entry(e);
    // Emptied first, since the early returns below leave them untouched.
    out.size[0] = 0;
    out.date[0] = 0;
    if (drive) {
        // Drive C: shows as [-c-].
        std::snprintf(out.name, sizeof out.name, "[-%c-]", e.name[0] | 0x20);
        return;
    }
    if (e.named) {
        copy_bounded(out.name, e.name, sizeof out.name);
    } else {
        copy_oem_to_ansi(out.name, e.name, sizeof out.name);
    }
    if (parent || (e.attrib & ATTR_DIRECTORY)) {
        copy_bounded(out.size, "<DIR>", sizeof out.size);
    } else {
        format_size(out.size, e.size);
    }
    if (parent) {
        return;
    }
    // Named entries carry one nanosecond time, others a separate date and time; zero leaves the
    // text empty.
    if (e.named && e.mtime_ns != 0) {
        format_local_time(out.date, e.mtime_ns);
    } else if (!e.named && e.date != 0) {
        format_date(out.date, e.date, e.time);
    }
}
