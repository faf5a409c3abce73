// A serial server's port over telnet with COM port control (RFC 2217):
// the data crosses TCP with IAC doubled, and each speed change is sent to
// the server, which sets its real line to it.
#include "platform/transport_kinds.h"

#include <cerrno>

namespace {

// Writes what the telnet layer holds for the server, as far as the socket
// takes it now; LINE_LOST when the server has gone.
int push(Transport& t) {
    Telnet& telnet = t.telnet;
    while (telnet.out_length > 0) {
        int n = socket_send(t.fd, telnet.out, telnet.out_length);
        if (n == LINE_LOST) {
            socket_close(t);
            return LINE_LOST;
        }
        if (n == 0) {
            break;
        }
        telnet_sent(telnet, n);
    }
    return 0;
}

// Until the connection stands nothing is sent: the telnet layer keeps it.
int ready(Transport& t) {
    int state = socket_connected(t);
    return state <= 0 ? state : push(t);
}

int rfc2217_open(Transport& t, const char* address) {
    int result = socket_connect_tcp(t, address);
    if (result < 0) {
        return result;
    }
    telnet_start(t.telnet);
    telnet_set_control(t.telnet);
    telnet_set_line(t.telnet, t.rate);
    return ready(t) == LINE_LOST ? -ECONNRESET : 0;
}

int rfc2217_read(Transport& t, u8* buffer, int max) {
    int state = ready(t);
    if (state != 0 || t.connecting) {
        return state;
    }
    int n = socket_receive(t.fd, buffer, max);
    if (n == LINE_LOST) {
        socket_close(t);
        return LINE_LOST;
    }
    n = telnet_receive(t.telnet, buffer, n, buffer);
    // The server's answers to its negotiation go out at once.
    return push(t) == LINE_LOST ? LINE_LOST : n;
}

int rfc2217_write(Transport& t, const u8* bytes, int count) {
    int state = ready(t);
    if (state != 0) {
        return state;
    }
    if (t.connecting) {
        return count;
    }
    int taken = telnet_send(t.telnet, bytes, count);
    return push(t) == LINE_LOST ? LINE_LOST : taken;
}

int rfc2217_pending(Transport& t) {
    if (ready(t) != 0 || t.connecting) {
        return 0;
    }
    return socket_unsent(t.fd) + t.telnet.out_length;
}

// What arrived before the change was sent at the old rate: its data is
// dropped, the server's commands in it are still answered.
int rfc2217_set_speed(Transport& t, u32 rate) {
    telnet_set_line(t.telnet, rate);
    int state = ready(t);
    if (state != 0 || t.connecting) {
        return state;
    }
    u8 buffer[4096];
    int n;
    while ((n = socket_receive(t.fd, buffer, sizeof buffer)) > 0) {
        telnet_receive(t.telnet, buffer, n, buffer);
    }
    if (n == LINE_LOST) {
        socket_close(t);
        return LINE_LOST;
    }
    return push(t);
}

void rfc2217_finish(Transport&) {}

void rfc2217_discard(Transport& t) {
    t.telnet.out_length = 0;
}

} // namespace

namespace {
constexpr TransportOps RFC2217_TRANSPORT_OPS = {
    rfc2217_open,      rfc2217_read,   rfc2217_write,   rfc2217_pending,
    rfc2217_set_speed, rfc2217_finish, rfc2217_discard, socket_close,
};
} // namespace

const TransportOps& rfc2217_transport() {
    return RFC2217_TRANSPORT_OPS;
}
