/*
 * Chooses a table of operations from the prefix of a port's name and passes calls on a Transport
 * through it. transport_open stores the kind and starting values; later calls find the table again
 * by t.kind. Read, write and set_speed also reach a listener without a peer, since its read is
 * what accepts one, while calls that need a line test fd alone.
 */
#include "platform/transport.h"

#include "platform/transport_kinds.h"

#include "platform/clock.h"

#include <arpa/inet.h>
#include <cstring>

namespace {

struct Prefix {
    const char* text;
    TransportKind kind;
};

// tcp-listen: before tcp:, which it does not start with anyway.
constexpr Prefix PREFIXES[] = {
    {"tcp-listen:", TRANSPORT_TCP_LISTEN},
    {"tcp:", TRANSPORT_TCP},
    {"unix:", TRANSPORT_UNIX},
    {"rfc2217:", TRANSPORT_RFC2217},
};

const TransportOps& ops_of(u8 kind) {
    switch (kind) {
    case TRANSPORT_TCP:
        return tcp_transport();
    case TRANSPORT_TCP_LISTEN:
        return tcp_listen_transport();
    case TRANSPORT_UNIX:
        return unix_transport();
    case TRANSPORT_RFC2217:
        return rfc2217_transport();
    default:
        return serial_transport();
    }
}

const Prefix* prefix_of(const char* name) {
    for (const Prefix& p : PREFIXES) {
        if (std::strncmp(name, p.text, std::strlen(p.text)) == 0) {
            return &p;
        }
    }
    return nullptr;
}

// "tcp:host:23" gives "host:23"; a name without a known prefix is a device path and comes back
// whole.
const char* address_of(const char* name) {
    const Prefix* p = prefix_of(name);
    return p ? name + std::strlen(p->text) : name;
}

} // namespace

TransportKind transport_kind(const char* name) {
    const Prefix* p = prefix_of(name);
    return p ? p->kind : TRANSPORT_SERIAL;
}

int transport_open(Transport& t, const char* name, PeerUsers peer_users) {
    // Wipes the descriptors without closing them, so a transport that is still open must be closed
    // first.
    std::memset(&t, 0, sizeof t);
    t.peer_users = peer_users;
    t.kind = transport_kind(name);
    // Set before the kind's open, which relies on them: the TCP connect loop runs only while fd is
    // negative, and rfc2217 sends t.rate to its server.
    t.fd = -1;
    t.listen_fd = -1;
    t.rate = 9600;
    int result = ops_of(t.kind).open(t, address_of(name));
    if (result < 0) {
        t.fd = -1;
        t.listen_fd = -1;
    }
    return result;
}

bool transport_is_open(const Transport& t) {
    return t.fd >= 0 || t.listen_fd >= 0;
}

int transport_read(Transport& t, u8* buffer, int max) {
    return transport_is_open(t) ? ops_of(t.kind).read(t, buffer, max) : 0;
}

int transport_write(Transport& t, const u8* bytes, int count) {
    return transport_is_open(t) ? ops_of(t.kind).write(t, bytes, count) : 0;
}

int transport_output_pending(Transport& t) {
    // A listener without a peer counts as open but has fd -1, which must not reach the kind's
    // query.
    return t.fd >= 0 ? ops_of(t.kind).output_pending(t) : 0;
}

int transport_set_speed(Transport& t, u32 rate) {
    if (!transport_is_open(t)) {
        return LINE_LOST;
    }
    t.rate = rate;
    return ops_of(t.kind).set_speed(t, rate);
}

void transport_finish_sending(Transport& t) {
    if (t.fd >= 0) {
        ops_of(t.kind).finish_sending(t);
    }
}

void transport_discard_output(Transport& t) {
    if (t.fd >= 0) {
        ops_of(t.kind).discard_output(t);
    }
}

void transport_close(Transport& t) {
    if (transport_is_open(t)) {
        ops_of(t.kind).close(t);
    }
    // The serial and tcp-listen closes leave their descriptor numbers in place; resetting them
    // here keeps a second close from closing a number since reused.
    t.fd = -1;
    t.listen_fd = -1;
}

int transport_poll_fd(const Transport& t) {
    return t.fd >= 0 ? t.fd : t.listen_fd;
}

bool transport_same_port(const char* name, const Transport& t, const char* open_name) {
    if (transport_kind(name) != t.kind) {
        return false;
    }
    if (t.kind == TRANSPORT_SERIAL) {
        return t.fd >= 0 && serial_same_device(name, t.fd);
    }
    return std::strcmp(name, open_name) == 0;
}

void transport_peer_greeted(Transport& t) {
    t.peer_greeted = true;
}

Ticks transport_ungreeted_for(const Transport& t) {
    bool waiting = t.kind == TRANSPORT_TCP_LISTEN && t.fd >= 0 && !t.peer_greeted;
    return waiting ? ticks_since(t.peer_taken_at) : 0;
}

void transport_drop_peer(Transport& t) {
    // Only fd is closed; listen_fd stays, so the next read can take a new peer.
    if (t.kind == TRANSPORT_TCP_LISTEN) {
        socket_close(t);
    }
}

bool transport_listens_openly(const char* name) {
    if (transport_kind(name) != TRANSPORT_TCP_LISTEN) {
        return false;
    }
    char host[256];
    char port[32];
    if (!split_host_port(address_of(name), "127.0.0.1", host, sizeof host, port, sizeof port)) {
        return false;
    }
    in_addr v4{};
    if (inet_pton(AF_INET, host, &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) != 127;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, host, &v6) == 1) {
        bool v4_loopback = IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
        return !IN6_IS_ADDR_LOOPBACK(&v6) && !v4_loopback;
    }
    // A name may stand for any address; only "localhost" is known to be safe.
    return std::strcmp(host, "localhost") != 0;
}
