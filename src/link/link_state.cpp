/*
 * Makes the current context's link record when first asked for.
 */
#include "link/link_state.h"

#include "platform/context.h"

LinkState& link_state() {
    if (!zl->link) {
        zl->link = new LinkState();
    }
    return *zl->link;
}
