#pragma once
// The records of a context, for a test that runs a second one.
#include "platform/context.h"

// Deletes the records of context; each is made afresh on its next use.
void context_release(Context& context);
