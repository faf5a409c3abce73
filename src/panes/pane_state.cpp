/*
 * Holds the two panes as globals and gives each a zeroed entry block and a fixed path buffer.
 */
#include "panes/pane.h"

#include <cstdlib>

Pane panes[2];
u8 busy_depth = 0;
u8 copying = 0;
u16 selection_indexes[PANE_ENTRIES];

namespace {
char pane_paths[2][260];
}

bool allocate_panes() {
    for (int i = 0; i < 2; ++i) {
        // Blocks already held are kept on a repeated call.
        if (!panes[i].entries) {
            panes[i].entries =
                static_cast<FileEntry*>(std::calloc(PANE_ENTRIES, sizeof(FileEntry)));
            if (!panes[i].entries) {
                return false;
            }
        }
        panes[i].path = pane_paths[i];
    }
    return true;
}
