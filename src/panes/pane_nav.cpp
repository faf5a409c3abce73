// Navigation: opening entries by name, going up, and taking over the other
// pane's directory.
#include <cstring>

#include "files/fs.h"
#include "link/engine.h"
#include "link/link_state.h"
#include "panes/pane.h"
#include "panes/panes_state.h"
#include "panes/status_line.h"
#include "panes/window_hooks.h"
#include "platform/dosfs.h"
#include "platform/text.h"

void open_entry_name(int pane, const char* name) {
    char cut[13];
    copy_bounded(cut, name, sizeof cut);
    char* path = panes_state().panes[pane].path;
    if (cut[0] == '.' && cut[1] == '.') {
        parent_path(path);
    } else if (cut[0] && cut[1] == ':') {
        copy_bounded(path, cut, PATH_SIZE);
    } else {
        join_path(path, cut);
    }
    list_pane(pane);
}

void open_caret_entry(int pane) {
    int index = panes_state().window_hooks.caret_index(pane);
    if (index >= 0 && index < panes_state().panes[pane].count &&
        (panes_state().panes[pane].entries[index].attrib & ATTR_DIRECTORY)) {
        open_entry_name(pane, panes_state().panes[pane].entries[index].name);
    }
}

void same_directory(int target) {
    if (!link_state().connected) {
        return;
    }
    char saved[PATH_SIZE];
    std::memcpy(saved, panes_state().panes[target].path, PATH_SIZE);
    std::memcpy(panes_state().panes[target].path, panes_state().panes[1 - target].path, PATH_SIZE);
    if (list_pane(target) != LIST_DONE) {
        std::memcpy(panes_state().panes[target].path, saved, PATH_SIZE);
        list_pane(target);
        set_status_text(target == 1 ? "The other computer does not have this directory."
                                    : "This computer does not have that directory.");
    }
}

bool directory_exists(const char* path) {
    if (!path[0]) {
        return false;
    }
    // A root is taken without asking the drive.
    if (std::strlen(path) <= 3) {
        return true;
    }
    DosTarget target;
    return dos_resolve(path, &target) == DOS_FOUND && (target.entry.attrib & ATTR_DIRECTORY);
}

std::string pane_host_directory(int pane) {
    const char* path = panes_state().panes[pane].path;
    DosTarget target;
    if (pane != 0 || !path[0] || dos_resolve(path, &target) != DOS_FOUND ||
        !(target.entry.attrib & ATTR_DIRECTORY)) {
        return {};
    }
    return target.host;
}
