/*
 * Holds the default context and creates the platform record of the current one on demand.
 */
#include "platform/context.h"

#include "platform/platform_state.h"

namespace {
Context program_context;
}

Context* zl = &program_context;

PlatformState& platform_state() {
    if (!zl->platform) {
        zl->platform = new PlatformState();
    }
    return *zl->platform;
}
