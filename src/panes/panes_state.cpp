/*
 * Owns the single PanesState record that the panes code shares through panes_state(), and readies
 * its panes: allocate_panes must succeed before path or entries is used.
 */
#include "panes/panes_state.h"

#include "files/files_state.h"
#include "files/service.h"

#include <cstdlib>

namespace {
PanesState state;
}

PanesState& panes_state() {
    return state;
}

bool allocate_panes() {
    Pane* panes = state.panes;
    for (int i = 0; i < 2; ++i) {
        // Static storage starts entries as null, so a retry allocates only what is lacking.
        if (!panes[i].entries) {
            panes[i].entries =
                static_cast<FileEntry*>(std::calloc(PANE_ENTRIES, sizeof(FileEntry)));
            if (!panes[i].entries) {
                return false;
            }
        }
    }
    // What this computer shows is what it tells the other computer it shows.
    panes[0].dos_path = files_state().current_directory;
    panes[1].dos_path = state.other_pane_path;
    for (int i = 0; i < 2; ++i) {
        panes[i].path = panes[i].named ? panes[i].named_path : panes[i].dos_path;
    }
    return true;
}
