/*
 * Keeps one files-layer record per context, reached through zl.
 */
#include "files/files_state.h"

#include "platform/context.h"

FilesState& files_state() {
    if (!zl->files) {
        // A fresh record starts with block_limit at 4096.
        zl->files = new FilesState();
    }
    return *zl->files;
}
