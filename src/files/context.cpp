#include "files/context.h"

#include "files/files_state.h"

void context_release(Context& context) {
    delete context.files;
    context.files = nullptr;
}
