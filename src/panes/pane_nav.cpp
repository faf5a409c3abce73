// Navigation: opening entries by name, going up, and taking over the other
// pane's directory.
#include <cstring>

#include "files/fs.h"
#include "files/names.h"
#include "link/engine.h"
#include "link/link_state.h"
#include "panes/pane.h"
#include "panes/panes_state.h"
#include "panes/status_line.h"
#include "panes/window_hooks.h"
#include "platform/dosfs.h"
#include "platform/text.h"

namespace {

// After pane 0 moved by an extended path: the DOS view's path of the same
// directory, which the other computer asks for as this computer's own and
// the settings keep. One the DOS view cannot name leaves the last one.
void follow_with_dos_path(Pane& p) {
    DosTarget target;
    char dos[PATH_SIZE];
    if (!p.path[0]) {
        p.dos_path[0] = 0;
    } else if (dos_resolve(p.path, &target) == DOS_FOUND &&
               dos_path_from_host(target.host.c_str(), dos) > 0) {
        copy_bounded(p.dos_path, dos, PATH_SIZE);
    }
}

void open_named_entry(int pane, const char* name) {
    Pane& p = panes_state().panes[pane];
    if (!p.path[0]) {
        // The drive list's entries are drives, whatever their names.
        char root[4] = {name[0], ':', '/', 0};
        copy_bounded(p.path, root, NAMED_PATH_SIZE);
    } else if (std::strcmp(name, "..") == 0) {
        parent_named_path(p.path);
    } else {
        join_named_path(p.path, name);
    }
    if (pane == 0) {
        follow_with_dos_path(p);
    }
    list_pane(pane);
}

} // namespace

void open_entry_name(int pane, const char* name) {
    if (panes_state().panes[pane].named) {
        open_named_entry(pane, name);
        return;
    }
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
    Pane& p = panes_state().panes[target];
    const Pane& other = panes_state().panes[1 - target];
    // Both panes are in the mode of the link; a pane whose mode has not
    // followed it yet has nothing to take over.
    if (p.named != other.named) {
        return;
    }
    char saved[NAMED_PATH_SIZE];
    const int size = pane_path_size(target);
    std::memcpy(saved, p.path, size);
    std::memcpy(p.path, other.path, size);
    if (list_pane(target) == LIST_DONE) {
        if (target == 0 && p.named) {
            follow_with_dos_path(p);
        }
    } else {
        std::memcpy(p.path, saved, size);
        list_pane(target);
        set_status_text(target == 1 ? "The other computer does not have this directory."
                                    : "This computer does not have that directory.");
    }
}

int pane_path_size(int pane) {
    return panes_state().panes[pane].named ? NAMED_PATH_SIZE : PATH_SIZE;
}

bool follow_names_mode() {
    const bool named = names_in_force();
    bool changed = false;
    for (int i = 0; i < 2; ++i) {
        Pane& p = panes_state().panes[i];
        if (p.named == named) {
            continue;
        }
        changed = true;
        p.named = named;
        if (i == 0 && named) {
            // This computer's directory as the extended path names it;
            // one that cannot be named shows the drive list.
            if (!p.dos_path[0] || !named_path_from_dos(p.dos_path, p.named_path, NAMED_PATH_SIZE)) {
                p.named_path[0] = 0;
            }
        } else if (i == 1) {
            // What the other computer showed in one mode means nothing in
            // the other: it starts at its drive list.
            p.named_path[0] = 0;
            p.dos_path[0] = 0;
        }
        p.path = named ? p.named_path : p.dos_path;
    }
    return changed;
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
