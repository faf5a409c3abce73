// Starting copy operations from a pane's selection or from a list of paths.
#include <cstring>
#include <vector>

#include "files/copy.h"
#include "files/fs.h"
#include "files/service.h"
#include "link/engine.h"
#include "panes/pane.h"
#include "panes/status.h"
#include "platform/clock.h"
#include "platform/dosfs.h"
#include "shell/shell.h"
#include "shell/ui_hooks.h"
#include "toolbar/toolbar.h"

namespace {

// Counts one top-level item's result; false when the result ends the whole
// operation.
bool count_item(i16 result, u16& copied, u16& failed) {
    if (result == -ERR_STOPPED || result == -ERR_DISK_FULL || result == -ERR_BUSY) {
        return false;
    }
    ++(result < 0 ? failed : copied);
    return true;
}

bool may_start_copy() {
    return !copying && busy_depth == 0 && copy_ready();
}

// What the whole operation came to, for a caller that reports it further.
i16 operation_outcome(i16 last, u16 failed) {
    if (last == -ERR_STOPPED || last == -ERR_DISK_FULL || last == -ERR_BUSY) {
        return last;
    }
    return failed != 0 ? i16(-ERR_FAILED) : i16(0);
}

i16 refused_outcome() {
    return connected ? i16(-ERR_FAILED) : i16(-ERR_NO_LINK);
}

// Hands item i of an operation to copy_item; false for an item that is not
// to be copied.
using ItemStep = bool (*)(const void* items, int i, i16& result);

// One copy operation from pane source's side over n items.
i16 run_operation(int source, const void* items, int n, ItemStep step) {
    if (!may_start_copy()) {
        return refused_outcome();
    }
    begin_copy(source);
    i16 result = 0;
    u16 copied = 0;
    u16 failed = 0;
    for (int i = 0; i < n; ++i) {
        if (step(items, i, result) && !count_item(result, copied, failed)) {
            break;
        }
    }
    report_copy_end(result, copied, failed);
    return operation_outcome(result, failed);
}

struct IndexedItems {
    int source;
    const u16* indexes;
};

bool copy_indexed(const void* items, int i, i16& result) {
    const IndexedItems& selection = *static_cast<const IndexedItems*>(items);
    const Pane& pane = panes[selection.source];
    if (selection.indexes[i] >= pane.count) {
        return false;
    }
    const FileEntry& entry = pane.entries[selection.indexes[i]];
    char name[13];
    copy_bounded(name, entry.name, sizeof name);
    // The parent and drive entries are never copied.
    if ((name[0] == '.' && name[1] == '.') || (name[0] && name[1] == ':')) {
        return false;
    }
    result = copy_item(name, entry.attrib & 0x37);
    return true;
}

struct PathItems {
    const char* const* paths;
    const u8* attribs;
};

bool copy_path(const void* items, int i, i16& result) {
    const PathItems& list = *static_cast<const PathItems*>(items);
    const char* path = list.paths[i];
    const char* name_part = file_name_part(path);
    char name[13];
    copy_bounded(name, name_part, sizeof name);
    // Each path carries its own source directory, its separator kept.
    int directory_length = static_cast<int>(name_part - path);
    copy_bounded(source_path, path,
                 directory_length < PATH_SIZE ? directory_length + 1 : PATH_SIZE);
    result = copy_item(name, list.attribs[i] & 0x37);
    return true;
}

} // namespace

bool copy_ready() {
    if (!connected) {
        set_status_text("There is no connection.");
        return false;
    }
    if (!panes[0].path[0] || !panes[1].path[0]) {
        set_status_text("First open a directory on both sides.");
        return false;
    }
    return true;
}

void begin_copy(int source) {
    dest_remote = source == 0 ? 1 : 0;
    std::memcpy(source_path, panes[source].path, PATH_SIZE);
    std::memcpy(dest_path, panes[1 - source].path, PATH_SIZE);
    copying = 1;
    refuse_requests = 1;
    busy_retries = 0;
    replace_all = 0;
    block_limit = FIRST_BLOCK_LIMIT;
    stop_requested = 0;
    copy_start_ticks = ticks_now_32();
    counted_position = 0;
    bytes_counted = 0;
    progress_name[0] = 0;
    ++busy_depth;
    update_toolbar_buttons();
}

void copy_selection(int source) {
    if (copying || busy_depth != 0 || !copy_ready()) {
        return;
    }
    int n = ui_hooks.selected_items
                ? ui_hooks.selected_items(source, selection_indexes, PANE_ENTRIES)
                : 0;
    copy_indexes(source, selection_indexes, n);
}

i16 copy_indexes(int source, const u16* indexes, int n) {
    if (n <= 0) {
        return 0;
    }
    IndexedItems items{source, indexes};
    return run_operation(source, &items, n, copy_indexed);
}

i16 copy_paths(int source, const char* const* paths, const u8* attribs, int n) {
    PathItems items{paths, attribs};
    return run_operation(source, &items, n, copy_path);
}

i16 drop_files(const char* const* paths, int n) {
    std::vector<u8> attribs;
    for (int i = 0; i < n; ++i) {
        // A file whose attributes cannot be read goes as a plain file.
        DosTarget target;
        attribs.push_back(dos_resolve(paths[i], &target) == DOS_FOUND ? target.entry.attrib : 0);
    }
    return copy_paths(0, paths, attribs.data(), n);
}
