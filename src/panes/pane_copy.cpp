// Starting copy operations from a pane's selection or from files dropped on
// the window.
#include "files/names.h"
#include "files/operation.h"
#include "files/words.h"
#include "link/link_state.h"
#include "link/protocol.h"
#include "panes/pane.h"
#include "panes/panes_state.h"
#include "panes/status_line.h"
#include "panes/window_hooks.h"

#include <string>
#include <vector>

namespace {

// A copy starts only while nothing else runs and both panes show a
// directory.
bool may_start_copy() {
    // copy_ready stands last because it writes its reason to the status line: a copy refused
    // because another runs, or because the link is busy, leaves that line untouched.
    return !copy_running() && link_state().busy_depth == 0 && copy_ready();
}

} // namespace

i16 show_copy_end(const CopyReport& report) {
    // Listing comes before the report text, since list_pane may put its own failure message in the
    // status line and a non-empty report must replace it.
    if (report.start == COPY_CAN_START) {
        clear_progress();
        list_pane(0);
        list_pane(1);
    }
    char text[sizeof status_line().text];
    copy_report_text(report, text, sizeof text);
    if (text[0]) {
        set_status_text(text);
    }
    panes_state().window_hooks.copy_returned();
    return report.outcome;
}

namespace {

// The parent and drive entries are never copied.
bool copyable(const FileEntry& entry) {
    return !parent_entry(entry) && !drive_entry(entry);
}

} // namespace

bool copy_ready() {
    const CopyStart start =
        copy_can_start(panes_state().panes[0].path, panes_state().panes[1].path);
    if (start != COPY_CAN_START) {
        set_status_text(copy_start_text(start));
    }
    return start == COPY_CAN_START;
}

void copy_selection(int source) {
    if (!may_start_copy()) {
        return;
    }
    int n = panes_state().window_hooks.selected_items(source, panes_state().selection_indexes,
                                                      PANE_ENTRIES);
    copy_indexes(source, panes_state().selection_indexes, n);
}

i16 copy_indexes(int source, const u16* indexes, int n) {
    // An empty selection ends here, without a report and without the copy_returned hook.
    if (n <= 0) {
        return 0;
    }
    const Pane& pane = panes_state().panes[source];
    const char* names[PANE_ENTRIES];
    u8 attribs[PANE_ENTRIES];
    ListedTime listed[PANE_ENTRIES];
    int count = 0;
    for (int i = 0; i < n && count < PANE_ENTRIES; ++i) {
        // Indexes past the list's end and uncopyable entries are skipped, so count can fall below
        // n: indexes 0, 1, 2 with ".." at 0 give count 2.
        if (indexes[i] < pane.count && copyable(pane.entries[indexes[i]])) {
            // Only the pointer is kept, into the pane's own entries. It stays good until
            // copy_names returns; show_copy_end then relists and overwrites them.
            names[count] = pane.entries[indexes[i]].name;
            attribs[count] = pane.entries[indexes[i]].attrib;
            // A classic entry has its time here and zero in mtime_ns and mode; an extended one has
            // zeros here and its time in mtime_ns.
            listed[count] = {pane.entries[indexes[i]].time, pane.entries[indexes[i]].date};
            listed[count].mtime_ns = pane.entries[indexes[i]].mtime_ns;
            listed[count].mode = pane.entries[indexes[i]].mode;
            ++count;
        }
    }
    return show_copy_end(copy_names(source == 0 ? 1 : 0, pane.path, names, attribs, listed, count,
                                    panes_state().panes[1 - source].path));
}

void drop_on_window(const char* const* paths, int n) {
    if (!may_start_copy()) {
        return;
    }
    if (!panes_state().panes[1].named) {
        show_copy_end(drop_files(paths, n, panes_state().panes[1].path));
        return;
    }
    // With real names the files go by their extended paths.
    std::vector<std::string> named;
    for (int i = 0; i < n; ++i) {
        char path[NAMED_PATH_SIZE];
        // A path with no extended form is left out and the others still go.
        if (named_path_from_dos(paths[i], path, sizeof path)) {
            named.emplace_back(path);
        }
    }
    // Pointers are gathered only once named is complete, because a growing vector moves its
    // strings and would leave earlier c_str() results dangling.
    std::vector<const char*> pointers;
    for (const std::string& path : named) {
        pointers.push_back(path.c_str());
    }
    show_copy_end(drop_files(pointers.data(), static_cast<int>(pointers.size()),
                             panes_state().panes[1].path));
}
