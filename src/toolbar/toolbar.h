#pragma once
// The toolbar's logic: which buttons are enabled now.
#include "platform/types.h"

constexpr int TOOLBAR_HEIGHT = 29;

int toolbar_height();
void update_toolbar_buttons();
u8 command_enabled(u16 command);
