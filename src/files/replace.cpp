// The answer to the Replace question: the one remembered for the whole
// operation, else the user's.
#include "files/copy.h"
#include "shell/ui_hooks.h"

u8 ask_replace(const char* name) {
    if (replace_all) {
        return replace_all;
    }
    // Without a way to ask, the file is left alone.
    return ui_hooks.ask_replace ? ui_hooks.ask_replace(name) : 0xFF;
}
