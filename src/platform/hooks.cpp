#include "platform/hooks.h"

#include "platform/platform_state.h"

#include <poll.h>

namespace hook_defaults {

void nothing() {}

void wait_on_port(int port_fd, int timeout_ms) {
    if (port_fd < 0) {
        poll(nullptr, 0, timeout_ms);
        return;
    }
    pollfd port{port_fd, POLLIN, 0};
    // A hung-up line reports at once and forever; sleep instead, so that a
    // caller's loop does not spin until the other end returns.
    if (poll(&port, 1, timeout_ms) > 0 && !(port.revents & POLLIN)) {
        poll(nullptr, 0, timeout_ms);
    }
}

void link_changed(LinkEvent) {}
void link_status_changed(const LinkStatus&) {}
void request_served(u8, i16) {}
void request_answered(u8, i16) {}
void copy_item_failed(u8, u8, const char*) {}
void session_ended(u8) {}
void copy_progressed(const CopyProgress&) {}
void peer_refused(u32) {}

u8 cannot_ask(const ReplaceQuestion&) {
    return REPLACE_ANSWER_NONE;
}

} // namespace hook_defaults

void yield_messages() {
    platform_state().front_hooks.dispatch_pending();
}
