#include "toolbar/toolbar.h"

#include "shell/ui_hooks.h"

int toolbar_height() {
    return TOOLBAR_HEIGHT;
}

void update_toolbar_buttons() {
    if (ui_hooks.update_toolbar) {
        ui_hooks.update_toolbar();
    }
}
