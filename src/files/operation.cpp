// Copy operations: the setting up, the items one by one with their count,
// and the report that ends them.
#include "files/operation.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "files/copy.h"
#include "files/fs.h"
#include "link/engine.h"
#include "link/link_state.h"
#include "link/protocol.h"
#include "platform/clock.h"
#include "platform/dosfs.h"
#include "platform/format.h"
#include "platform/hooks.h"
#include "platform/platform_state.h"
#include "platform/run_state.h"
#include "platform/status.h"
#include "platform/text.h"

namespace {

// The attribute bits a copy carries over.
constexpr u8 COPIED_ATTRIBUTES = 0x37;

bool ends_operation(i16 result) {
    return result == -ERR_STOPPED || result == -ERR_DISK_FULL || result == -ERR_BUSY;
}

// What the whole operation came to, for a caller that reports it further.
i16 operation_outcome(i16 last, u16 failed) {
    if (ends_operation(last)) {
        return last;
    }
    return failed != 0 ? i16(-ERR_FAILED) : i16(0);
}

void begin_copy(u8 remote, const char* source_dir, const char* dest_dir) {
    dest_remote = remote;
    copy_bounded(source_path, source_dir, PATH_SIZE);
    copy_bounded(dest_path, dest_dir, PATH_SIZE);
    copying = 1;
    refuse_requests = 1;
    busy_retries = 0;
    copy_failure[0] = 0;
    replace_all = 0;
    clear_stop();
    copy_start_ticks = ticks_now_32();
    counted_position = 0;
    bytes_counted = 0;
    bytes_transferred = 0;
    progress_name[0] = 0;
    enter_busy();
}

// Hands item i of an operation to copy_item, with its result in result.
using ItemStep = void (*)(const void* items, int i, i16& result);

// One copy operation over n items.
i16 run_operation(u8 remote, const char* source_dir, const char* dest_dir, const void* items, int n,
                  ItemStep step) {
    if (copying || link_state().busy_depth != 0 || !copy_can_start(source_dir, dest_dir)) {
        return link_state().connected ? i16(-ERR_FAILED) : i16(-ERR_NO_LINK);
    }
    begin_copy(remote, source_dir, dest_dir);
    i16 result = 0;
    u16 copied = 0;
    u16 failed = 0;
    for (int i = 0; i < n; ++i) {
        step(items, i, result);
        if (ends_operation(result)) {
            break;
        }
        if (result < 0) {
            platform_state().front_hooks.copy_item_failed(item_failure.step, item_failure.remote,
                                                          item_failure.path);
        }
        ++(result < 0 ? failed : copied);
    }
    report_copy_end(result, copied, failed);
    return operation_outcome(result, failed);
}

struct NamedItems {
    const char* const* names;
    const u8* attribs;
};

void copy_named(const void* items, int i, i16& result) {
    const NamedItems& list = *static_cast<const NamedItems*>(items);
    result = copy_item(list.names[i], list.attribs[i] & COPIED_ATTRIBUTES);
}

struct PathItems {
    const char* const* paths;
    const u8* attribs;
};

void copy_path(const void* items, int i, i16& result) {
    const PathItems& list = *static_cast<const PathItems*>(items);
    const char* path = list.paths[i];
    const char* name_part = file_name_part(path);
    char name[13];
    copy_bounded(name, name_part, sizeof name);
    // Each path carries its own source directory, its separator kept.
    int directory_length = static_cast<int>(name_part - path);
    copy_bounded(source_path, path,
                 directory_length < PATH_SIZE ? directory_length + 1 : PATH_SIZE);
    result = copy_item(name, list.attribs[i] & COPIED_ATTRIBUTES);
}

} // namespace

bool copy_can_start(const char* source_dir, const char* dest_dir) {
    if (!link_state().connected) {
        set_status_text("There is no connection.");
        return false;
    }
    if (!source_dir[0] || !dest_dir[0]) {
        set_status_text("First open a directory on both sides.");
        return false;
    }
    return true;
}

i16 copy_names(u8 remote, const char* source_dir, const char* const* names, const u8* attribs,
               int n, const char* dest_dir) {
    NamedItems items{names, attribs};
    return run_operation(remote, source_dir, dest_dir, &items, n, copy_named);
}

i16 copy_paths(u8 remote, const char* const* paths, const u8* attribs, int n,
               const char* dest_dir) {
    PathItems items{paths, attribs};
    return run_operation(remote, n > 0 ? paths[0] : "", dest_dir, &items, n, copy_path);
}

i16 drop_files(const char* const* paths, int n, const char* dest_dir) {
    std::vector<u8> attribs;
    for (int i = 0; i < n; ++i) {
        // A file whose attributes cannot be read goes as a plain file.
        DosTarget target;
        attribs.push_back(dos_resolve(paths[i], &target) == DOS_FOUND ? target.entry.attrib : 0);
    }
    return copy_paths(1, paths, attribs.data(), n, dest_dir);
}

void report_copy_end(i16 last_result, u16 copied, u16 failed) {
    u32 seconds = ticks_to_seconds(ticks_now_32() - copy_start_ticks);
    peer_changes = 0;
    copying = 0;
    refuse_requests = 0;
    progress_text[0] = 0;
    progress_total = 0;
    progress_position = 0;
    leave_busy();
    platform_state().front_hooks.copy_ended(operation_outcome(last_result, failed));

    char report[sizeof status_text];
    if (last_result == -ERR_STOPPED) {
        copy_bounded(report, "Stopped. Copy again to go on where it stopped.", sizeof report);
    } else if (last_result == -ERR_DISK_FULL) {
        copy_bounded(report, "The disk is full.", sizeof report);
    } else if (last_result == -ERR_BUSY) {
        copy_bounded(report, "The other computer is copying. Try again when it is ready.",
                     sizeof report);
    } else if (failed != 0 && copy_failure[0]) {
        // The name is OEM, as every name; the rest of the report is ASCII.
        char oem[sizeof report];
        std::snprintf(oem, sizeof oem, "Some files could not be copied: %s.", copy_failure);
        copy_oem_to_ansi(report, oem, sizeof report);
    } else if (failed != 0) {
        copy_bounded(report, "Some files could not be copied.", sizeof report);
    } else {
        char size[12];
        std::snprintf(report, sizeof report, "Ready: %u %s, %s in %lu s.",
                      static_cast<unsigned>(copied), copied == 1 ? "item" : "items",
                      format_size(size, bytes_counted), static_cast<unsigned long>(seconds));
    }
    set_status_text(report);
}
