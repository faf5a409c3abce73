#include "platform/context.h"

namespace {
Context program_context;
}

Context* zl = &program_context;
