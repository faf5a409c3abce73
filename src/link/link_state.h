#pragma once
// The link layer's record in the context.
#include "link/extension.h"
#include "platform/types.h"

struct LinkState {
    // What this connection has agreed on beyond the classic protocol.
    Extension extension;
    // The extension is not offered: --classic, or "Classic=1" in [Ports].
    u8 classic_forced = 0;
    u8 classic_setting = 0;
};

// The record of the context in force, made on first use.
LinkState& link_state();
