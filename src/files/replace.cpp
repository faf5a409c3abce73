// The answer to the Replace question: the one remembered for the whole
// operation, else the user's.
#include "files/copy.h"
#include "platform/hooks.h"
#include "platform/platform_state.h"

u8 ask_replace(const char* name) {
    return replace_all ? replace_all : platform_state().front_hooks.ask_replace(name);
}
