/*
 * Deletes the three records a context owns, then resets it for reuse.
 */
#include "files/context.h"

#include "files/files_state.h"
#include "link/link_state.h"
#include "platform/platform_state.h"

void context_release(Context& context) {
    delete context.files;
    delete context.link;
    delete context.platform;
    context = Context{};
}
