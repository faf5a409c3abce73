/*
 * Turns one list entry into its name, size and date texts; size and date start empty, so a drive
 * returns early with only its name filled.
 */
#include "panes/row_texts.h"

#include "files/fs.h"
#include "platform/format.h"
#include "platform/text.h"

#include <cstdio>

void row_texts(const FileEntry& e, RowTexts& out) {
    // The second character decides: C: is a drive, .. the parent.
    const bool drive = e.name[1] == ':';
    const bool parent = e.name[0] == '.' && e.name[1] == '.';
    out.size[0] = 0;
    out.date[0] = 0;
    if (drive) {
        // Drive C: shows as [-c-].
        std::snprintf(out.name, sizeof out.name, "[-%c-]", e.name[0] | 0x20);
        return;
    }
    copy_oem_to_ansi(out.name, e.name, sizeof out.name);
    if (parent || (e.attrib & ATTR_DIRECTORY)) {
        copy_bounded(out.size, "<DIR>", sizeof out.size);
    } else {
        format_size(out.size, e.size);
    }
    if (!parent && e.date != 0) {
        format_date(out.date, e.date, e.time);
    }
}
