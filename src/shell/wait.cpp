#include "link/ports.h"
#include "shell/shell.h"
#include "shell/ui_hooks.h"

#include <poll.h>

void wait_briefly(int timeout_ms) {
    // poll() would take a negative time as no bound at all.
    if (timeout_ms < 0) {
        timeout_ms = 0;
    }
    int fd = current_port_fd();
    if (ui_hooks.wait_events) {
        ui_hooks.wait_events(fd, timeout_ms);
        return;
    }
    if (fd < 0) {
        poll(nullptr, 0, timeout_ms);
        return;
    }
    pollfd port{fd, POLLIN, 0};
    // A hung-up line reports at once and forever; sleep instead, so that a
    // caller's loop does not spin until the other end returns.
    if (poll(&port, 1, timeout_ms) > 0 && !(port.revents & POLLIN)) {
        poll(nullptr, 0, timeout_ms);
    }
}
