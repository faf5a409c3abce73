// Copy operations: the setting up, the items one by one with their count,
// and the report that ends them.
#include "files/operation.h"

#include <cassert>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include "files/copy.h"
#include "files/files_state.h"
#include "files/fs.h"
#include "files/names.h"
#include "files/service.h"
#include "link/engine.h"
#include "link/link_state.h"
#include "link/protocol.h"
#include "link/transact.h"
#include "platform/clock.h"
#include "platform/dosfs.h"
#include "platform/hooks.h"
#include "platform/text.h"

namespace {

// The attribute bits a copy carries over.
constexpr u8 COPIED_ATTRIBUTES = 0x37;

// What the whole operation came to, for a caller that reports it further.
i16 operation_outcome(i16 last, u16 failed) {
    if (ends_operation(last)) {
        return last;
    }
    // An earlier failure still shows when the last item succeeded: last 0 with failed 1 gives
    // -ERR_FAILED.
    return failed != 0 ? i16(-ERR_FAILED) : i16(0);
}

// An extended path, or a drive's bare "X:".
bool is_named_form(const char* path) {
    return dos_named_path(path) || (path[0] != 0 && path[1] == ':' && path[2] == 0);
}

void begin_copy(u8 remote, const char* source_dir, const char* dest_dir, ReplacePolicy policy,
                FailurePolicy failures) {
    FilesState& files = files_state();
    files.dest_remote = remote;
    // Names are decided for the whole operation as it begins, once the
    // probe has told; a caller that gives DOS paths all the same gets the
    // classic copy.
    await_probe();
    files.named = names_in_force() && is_named_form(source_dir) && is_named_form(dest_dir);
    copy_bounded(files.source_path, source_dir, sizeof files.source_path);
    copy_bounded(files.dest_path, dest_dir, sizeof files.dest_path);
    files.copying = 1;
    files.refuse_requests = 1;
    files.busy_retries = 0;
    files.copy_failure[0] = 0;
    files.identical = 0;
    files.not_replaced = 0;
    files.unanswered = 0;
    files.replace_policy = policy;
    files.failure_policy = failures;
    files.entries_left = 0;
    files.ended_at[0] = 0;
    files.failed_entries = 0;
    clear_stop();
    files.copy_start_ticks = ticks_now_32();
    files.counted_position = 0;
    files.bytes_counted = 0;
    files.bytes_transferred = 0;
    files.progress_name[0] = 0;
    enter_busy();
}

// Hands item i of an operation to copy_item, with its result in result;
// whether the item is a directory.
using ItemStep = bool (*)(const void* items, int i, i16& result);

// One copy operation over n items.
CopyReport run_operation(u8 remote, const char* source_dir, const char* dest_dir, const void* items,
                         int n, ItemStep step, ReplacePolicy policy, FailurePolicy failures) {
    const CopyStart start = files_state().copying || link_state().busy_depth != 0
                                ? COPY_OTHER_RUNS
                                : copy_can_start(source_dir, dest_dir);
    if (start != COPY_CAN_START) {
        CopyReport refused;
        refused.start = start;
        refused.outcome = link_state().connected ? i16(-ERR_FAILED) : i16(-ERR_NO_LINK);
        return refused;
    }
    begin_copy(remote, source_dir, dest_dir, policy, failures);
    i16 result = 0;
    u16 copied = 0;
    u16 failed = 0;
    for (int i = 0; i < n; ++i) {
        const u16 left_before = files_state().identical + files_state().not_replaced;
        const bool directory = step(items, i, result);
        if (ends_operation(result)) {
            break;
        }
        if (result < 0) {
            tell_item_failed();
        }
        // A file left as it was is no copied item; a directory is, whatever
        // was left in it.
        const bool left = files_state().identical + files_state().not_replaced != left_before;
        if (result < 0) {
            ++failed;
        } else if (directory || !left) {
            ++copied;
        }
    }
    return report_copy_end(result, copied, failed);
}

struct NamedItems {
    const char* const* names;
    const u8* attribs;
    const ListedTime* listed;
};

bool copy_named(const void* items, int i, i16& result) {
    const NamedItems& list = *static_cast<const NamedItems*>(items);
    result = copy_item(list.names[i], list.attribs[i] & COPIED_ATTRIBUTES,
                       list.listed ? &list.listed[i] : nullptr);
    return list.attribs[i] & ATTR_DIRECTORY;
}

struct PathItems {
    const char* const* paths;
    const u8* attribs;
    const ListedTime* listed;
};

bool copy_path(const void* items, int i, i16& result) {
    const PathItems& list = *static_cast<const PathItems*>(items);
    const char* path = list.paths[i];
    const char* name_part = files_state().named ? named_name_part(path) : file_name_part(path);
    char name[NAMED_NAME_SIZE];
    copy_bounded(name, name_part, files_state().named ? NAMED_NAME_SIZE : 13);
    // Each path carries its own source directory, its separator kept.
    const int directory_length = static_cast<int>(name_part - path);
    const int room = static_cast<int>(sizeof files_state().source_path);
    copy_bounded(files_state().source_path, path,
                 directory_length < room ? directory_length + 1 : room);
    result = copy_item(name, list.attribs[i] & COPIED_ATTRIBUTES,
                       list.listed ? &list.listed[i] : nullptr);
    return list.attribs[i] & ATTR_DIRECTORY;
}

} // namespace

bool copy_running() {
    return files_state().copying != 0;
}

void hold_peer_requests(bool held) {
    assert(!files_state().copying);
    files_state().refuse_requests = held ? 1 : 0;
}

u8 take_peer_changes() {
    const u8 changes = files_state().peer_changes;
    files_state().peer_changes = 0;
    return changes;
}

CopyStart copy_can_start(const char* source_dir, const char* dest_dir) {
    if (!link_state().connected) {
        return COPY_NO_CONNECTION;
    }
    if (!source_dir[0] || !dest_dir[0]) {
        return COPY_NO_DIRECTORIES;
    }
    return COPY_CAN_START;
}

CopyReport copy_names(u8 remote, const char* source_dir, const char* const* names,
                      const u8* attribs, const ListedTime* listed, int n, const char* dest_dir,
                      ReplacePolicy policy, FailurePolicy failures) {
    NamedItems items{names, attribs, listed};
    return run_operation(remote, source_dir, dest_dir, &items, n, copy_named, policy, failures);
}

CopyReport copy_paths(u8 remote, const char* const* paths, const u8* attribs,
                      const ListedTime* listed, int n, const char* dest_dir, ReplacePolicy policy,
                      FailurePolicy failures) {
    PathItems items{paths, attribs, listed};
    return run_operation(remote, n > 0 ? paths[0] : "", dest_dir, &items, n, copy_path, policy,
                         failures);
}

CopyReport drop_files(const char* const* paths, int n, const char* dest_dir, ReplacePolicy policy,
                      FailurePolicy failures) {
    std::vector<u8> attribs;
    std::vector<ListedTime> listed;
    for (int i = 0; i < n; ++i) {
        // A file whose attributes cannot be read goes as a plain file.
        DosTarget target;
        const bool found = dos_resolve(paths[i], &target) == DOS_FOUND;
        attribs.push_back(found ? target.entry.attrib : 0);
        // Sent, a directory gets its time and mode only with names: the
        // classic protocol carries none.
        struct stat st {};
        const bool known = found && stat(target.host.c_str(), &st) == 0;
        listed.push_back({found ? target.entry.time : u16(0), found ? target.entry.date : u16(0),
                          known ? mtime_ns_of(st) : 0, known ? u16(st.st_mode & 0777) : u16(0)});
    }
    return copy_paths(1, paths, attribs.data(), listed.data(), n, dest_dir, policy, failures);
}

CopyReport report_copy_end(i16 last_result, u16 copied, u16 failed) {
    FilesState& files = files_state();
    assert(files.copying && link_state().busy_depth > 0);
    CopyReport report;
    // Entries that failed inside a directory that went on were told as they
    // failed; they fail the operation as failed items do.
    failed = static_cast<u16>(failed + files.failed_entries);
    report.outcome = operation_outcome(last_result, failed);
    report.copied = copied;
    report.failed = failed;
    report.entries_left = files.entries_left;
    copy_bounded(report.ended_at, files.ended_at, sizeof report.ended_at);
    report.identical = files.identical;
    report.not_replaced = files.not_replaced;
    report.unanswered = files.unanswered;
    report.bytes = files.bytes_counted;
    report.seconds = ticks_to_seconds(ticks_now_32() - files.copy_start_ticks);
    if (failed != 0) {
        copy_bounded(report.failure, files.copy_failure, sizeof report.failure);
    }
    // An item left by a lost connection or a stop may still have its file
    // open here; the other computer's file is its own and stays.
    finish_service_file(SLOT_OWN, 0);
    files.peer_changes = 0;
    files.copying = 0;
    files.named = 0;
    files.refuse_requests = 0;
    leave_busy();
    return report;
}
