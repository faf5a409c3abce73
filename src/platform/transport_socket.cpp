// Sockets as transports: TCP connections made (tcp:) or taken (tcp-listen:),
// and Unix stream sockets (unix:). They carry the line's bytes as they are;
// setting a speed changes nothing on them.
#include "platform/transport_kinds.h"

#include "platform/clock.h"
#include "platform/hooks.h"
#include "platform/platform_state.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int HOST_SIZE = 256;
constexpr int SERVICE_SIZE = 32;
// transport_listens_openly writes the same default out for itself; change both together.
constexpr const char* LISTEN_DEFAULT_HOST = "127.0.0.1";
// A connection refused nearby is told within this; a far host that does not
// answer yet goes on being tried while the program runs.
constexpr int CONNECT_ANSWER_MS = 50;

// Small request frames go out at once instead of waiting for more.
void send_without_delay(int fd) {
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Returns a list that the caller must release with freeaddrinfo, or null with error set to a
// positive errno value. A null default_host makes the host compulsory.
addrinfo* resolve(const char* address, const char* default_host, bool passive, int& error) {
    char host[HOST_SIZE];
    char service[SERVICE_SIZE];
    if (!split_host_port(address, default_host, host, sizeof host, service, sizeof service)) {
        error = EINVAL;
        return nullptr;
    }
    addrinfo hints{};
    // IPv4 and IPv6 addresses may both come back; the callers try them in list order.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
    addrinfo* found = nullptr;
    int r = getaddrinfo(host, service, &hints, &found);
    if (r != 0) {
        // A name that no address answers to: "no such address".
        error = r == EAI_SYSTEM ? errno : ENXIO;
        return nullptr;
    }
    return found;
}

// The peer has gone: its socket is closed (a listener keeps listening).
int lose(Transport& t) {
    socket_close(t);
    return LINE_LOST;
}

// Discards what has arrived; LINE_LOST when the peer has gone meanwhile.
int discard_input(int fd) {
    u8 buffer[4096];
    int n;
    // Ends at 0, when nothing more is waiting, or at LINE_LOST, which is returned for the caller
    // to close the socket.
    while ((n = socket_receive(fd, buffer, sizeof buffer)) > 0) {
    }
    return n;
}

int raw_read(Transport& t, u8* buffer, int max) {
    int state = socket_connected(t);
    // A failed connection has already been closed by socket_connected, so its result is passed on
    // without lose.
    if (state <= 0) {
        return state;
    }
    int n = socket_receive(t.fd, buffer, max);
    return n == LINE_LOST ? lose(t) : n;
}

int raw_write(Transport& t, const u8* bytes, int count) {
    int state = socket_connected(t);
    // Claims the bytes as taken although they are dropped; 0 would tell the caller that none fit
    // now.
    if (state == 0) {
        return count;
    }
    if (state < 0) {
        return state;
    }
    int n = socket_send(t.fd, bytes, count);
    return n == LINE_LOST ? lose(t) : n;
}

int raw_pending(Transport& t) {
    // Also serves the listener, whose connecting flag stays false. The caller must make sure that
    // t.fd is a descriptor.
    return t.connecting ? 0 : socket_unsent(t.fd);
}

int raw_set_speed(Transport& t, u32) {
    // The rate is ignored, but input from before the change is still dropped, as the set_speed
    // operation requires. While connecting, the socket is not read at all.
    return t.connecting || discard_input(t.fd) != LINE_LOST ? 0 : lose(t);
}

// The kernel sends what it holds after the close; nothing waits here.
void raw_finish(Transport&) {}

void raw_discard(Transport&) {}

int tcp_open(Transport& t, const char* address) {
    return socket_connect_tcp(t, address);
}

int tcp_listen_open(Transport& t, const char* address) {
    int error = 0;
    addrinfo* found = resolve(address, LISTEN_DEFAULT_HOST, true, error);
    if (!found) {
        return -error;
    }
    // Listens on the first address that can be bound, and on that one only. If none can, error
    // holds the last failure.
    for (addrinfo* a = found; a; a = a->ai_next) {
        // The listener must not block: take_peers accepts until accept4 fails, and would otherwise
        // hang once the queue is empty.
        int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            error = errno;
            continue;
        }
        // A port left in TIME_WAIT by the last run can be taken again at once.
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, 1) == 0) {
            t.listen_fd = fd;
            break;
        }
        // Saved before close, which may overwrite errno.
        error = errno;
        close(fd);
    }
    freeaddrinfo(found);
    return t.listen_fd >= 0 ? 0 : -error;
}

// One end of a TCP connection: its address's bytes as they travel, and its port.
struct Endpoint {
    u8 address[16];
    int length; // 4 or 16
    unsigned port;
};

// An IPv4 address mapped into IPv6 is taken as IPv4 when unmap is set.
bool endpoint_of(const sockaddr_storage& a, bool unmap, Endpoint& e) {
    if (a.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
        std::memcpy(e.address, &v4.sin_addr, 4);
        e.length = 4;
        e.port = ntohs(v4.sin_port);
        return true;
    }
    if (a.ss_family != AF_INET6) {
        return false;
    }
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
    e.port = ntohs(v6.sin6_port);
    if (unmap) {
        if (!IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
            return false;
        }
        std::memcpy(e.address, v6.sin6_addr.s6_addr + 12, 4);
        e.length = 4;
        return true;
    }
    std::memcpy(e.address, &v6.sin6_addr, 16);
    e.length = 16;
    return true;
}

bool is_loopback(const sockaddr_storage& a) {
    Endpoint e{};
    if (!endpoint_of(a, false, e)) {
        return false;
    }
    if (e.length == 16) {
        if (IN6_IS_ADDR_LOOPBACK(reinterpret_cast<const in6_addr*>(e.address))) {
            return true;
        }
        e.length = 0;
        endpoint_of(a, true, e);
    }
    return e.length == 4 && e.address[0] == 127;
}

// The kernel's socket tables print an address as 32-bit words in the
// order of memory, each as a hexadecimal number.
bool parse_table_address(const char* hex, int length, u8* out) {
    if (int(std::strlen(hex)) != length * 2) {
        return false;
    }
    for (int word = 0; word < length / 4; ++word) {
        char digits[9];
        std::memcpy(digits, hex + word * 8, 8);
        digits[8] = 0;
        u32 value = u32(std::strtoul(digits, nullptr, 16));
        std::memcpy(out + word * 4, &value, 4);
    }
    return true;
}

bool same_endpoint(const char* hex, unsigned port, const Endpoint& e) {
    u8 address[16];
    return port == e.port && parse_table_address(hex, e.length, address) &&
           std::memcmp(address, e.address, size_t(e.length)) == 0;
}

// The owner of the established socket whose own end is peer and whose far
// end is local, in table (/proc/net/tcp or tcp6); PEER_USER_UNKNOWN when
// there is none.
u32 owner_in_table(const char* table, const Endpoint& peer, const Endpoint& local) {
    constexpr unsigned ESTABLISHED = 1;
    FILE* file = std::fopen(table, "re");
    if (!file) {
        return PEER_USER_UNKNOWN;
    }
    u32 owner = PEER_USER_UNKNOWN;
    char line[512];
    while (owner == PEER_USER_UNKNOWN && std::fgets(line, sizeof line, file)) {
        char own[40];
        char far[40];
        unsigned own_port = 0;
        unsigned far_port = 0;
        unsigned state = 0;
        unsigned uid = 0;
        // A socket that is closing may have lost its owner: only a standing
        // connection counts.
        if (std::sscanf(line, " %*s %39[0-9A-Fa-f]:%x %39[0-9A-Fa-f]:%x %x %*s %*s %*s %u", own,
                        &own_port, far, &far_port, &state, &uid) == 6 &&
            state == ESTABLISHED && same_endpoint(own, own_port, peer) &&
            same_endpoint(far, far_port, local)) {
            owner = uid;
        }
    }
    std::fclose(file);
    return owner;
}

// The user that the process at the other end of a loopback connection runs
// as: its socket is in the kernel's table with the connection's ends
// swapped.
u32 loopback_peer_user(int fd) {
    sockaddr_storage local{};
    sockaddr_storage peer{};
    socklen_t local_size = sizeof local;
    socklen_t peer_size = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) {
        return PEER_USER_UNKNOWN;
    }
    Endpoint peer_end{};
    Endpoint local_end{};
    u32 owner = PEER_USER_UNKNOWN;
    if (endpoint_of(peer, false, peer_end) && endpoint_of(local, false, local_end)) {
        owner = owner_in_table(peer_end.length == 4 ? "/proc/net/tcp" : "/proc/net/tcp6", peer_end,
                               local_end);
    }
    // A peer on an IPv4 socket reaching a listener on IPv6.
    if (owner == PEER_USER_UNKNOWN && endpoint_of(peer, true, peer_end) &&
        endpoint_of(local, true, local_end)) {
        owner = owner_in_table("/proc/net/tcp", peer_end, local_end);
    }
    return owner;
}

bool user_may_be_peer(u32 user_id) {
    return user_id == 0 || user_id == geteuid();
}

// A listener on loopback serves this computer's users alone, and of them
// only this one and root unless any may.
bool peer_allowed(const Transport& t, int peer) {
    sockaddr_storage listening{};
    socklen_t size = sizeof listening;
    if (t.peer_users == PEERS_OF_ANY_USER ||
        getsockname(t.listen_fd, reinterpret_cast<sockaddr*>(&listening), &size) != 0 ||
        !is_loopback(listening)) {
        return true;
    }
    u32 user_id = loopback_peer_user(peer);
    if (user_may_be_peer(user_id)) {
        return true;
    }
    platform_state().front_hooks.peer_refused(user_id);
    return false;
}

// Takes a waiting peer: the first becomes the line, any other is turned away.
void take_peers(Transport& t) {
    int peer;
    while ((peer = accept4(t.listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0) {
        if ((t.fd >= 0 && t.peer_greeted) || !peer_allowed(t, peer)) {
            close(peer);
            continue;
        }
        // One that has not said hello gives way to the newcomer.
        socket_close(t);
        send_without_delay(peer);
        t.fd = peer;
        t.peer_greeted = false;
        t.peer_taken_at = ticks_now();
    }
}

int tcp_listen_read(Transport& t, u8* buffer, int max) {
    // Peers are accepted only here, so a listener that is not read gets no line, and writes until
    // then go nowhere.
    take_peers(t);
    if (t.fd < 0) {
        return 0;
    }
    int n = socket_receive(t.fd, buffer, max);
    return n == LINE_LOST ? lose(t) : n;
}

int tcp_listen_write(Transport& t, const u8* bytes, int count) {
    if (t.fd < 0) {
        return count;
    }
    int n = socket_send(t.fd, bytes, count);
    return n == LINE_LOST ? lose(t) : n;
}

int tcp_listen_set_speed(Transport& t, u32) {
    // Without a peer there is no input to drop, and the change succeeds.
    return t.fd < 0 || discard_input(t.fd) != LINE_LOST ? 0 : lose(t);
}

void tcp_listen_close(Transport& t) {
    // Closes only the peer's socket; the listener needs its own close. transport_close then resets
    // both descriptors.
    socket_close(t);
    close(t.listen_fd);
}

int unix_open(Transport& t, const char* path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof address.sun_path || !path[0]) {
        return -ENAMETOOLONG;
    }
    std::strcpy(address.sun_path, path);
    // Anyone may make a socket in a shared directory before its owner does:
    // both the path and the process listening on it must be trusted.
    struct stat path_state {};
    const bool any_user = t.peer_users == PEERS_OF_ANY_USER;
    if (!any_user && lstat(path, &path_state) == 0 && !user_may_be_peer(path_state.st_uid)) {
        return -EPERM;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -errno;
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        int error = errno;
        close(fd);
        return -error;
    }
    ucred listener{};
    socklen_t size = sizeof listener;
    if (!any_user && (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &listener, &size) != 0 ||
                      !user_may_be_peer(listener.uid))) {
        close(fd);
        return -EPERM;
    }
    t.fd = fd;
    return 0;
}

} // namespace

bool split_host_port(const char* address, const char* default_host, char* host, int host_size,
                     char* port, int port_size) {
    // The last colon parts host from port: "[::1]:5000" gives "::1" and "5000".
    const char* colon = std::strrchr(address, ':');
    const char* host_start = address;
    int host_length;
    if (!colon) {
        if (!default_host) {
            return false;
        }
        host_start = default_host;
        host_length = int(std::strlen(default_host));
        colon = address - 1;
    } else if (address[0] == '[') {
        const char* close_bracket = std::strchr(address, ']');
        // The bracket must stand right before the last colon. "[::1]" without a port fails, since
        // its last colon lies inside the brackets.
        if (!close_bracket || close_bracket + 1 != colon) {
            return false;
        }
        host_start = address + 1;
        host_length = int(close_bracket - host_start);
    } else {
        host_length = int(colon - address);
        // An IPv6 address needs its brackets, or its colons are taken for the port's.
        if (std::memchr(address, ':', size_t(host_length))) {
            return false;
        }
    }
    const char* service = colon + 1;
    // Both lengths must leave room for a terminator, and the port must be digits only. ":5000" is
    // refused for its empty host; the default serves only a lone port. Nothing is written to host
    // or port before these checks pass.
    if (host_length <= 0 || host_length >= host_size || !service[0] ||
        int(std::strlen(service)) >= port_size ||
        std::strspn(service, "0123456789") != std::strlen(service)) {
        return false;
    }
    std::memcpy(host, host_start, size_t(host_length));
    host[host_length] = 0;
    std::strcpy(port, service);
    return true;
}

int socket_connect_tcp(Transport& t, const char* address) {
    int error = 0;
    addrinfo* found = resolve(address, nullptr, false, error);
    if (!found) {
        return -error;
    }
    // t.fd must be -1 on entry, as transport_open leaves it; otherwise no address is tried.
    for (addrinfo* a = found; a && t.fd < 0; a = a->ai_next) {
        int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            error = errno;
            continue;
        }
        send_without_delay(fd);
        // EINPROGRESS is the usual answer of a socket that does not block: the attempt goes on in
        // the background.
        if (connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
            error = errno;
            close(fd);
            continue;
        }
        pollfd answer{fd, POLLOUT, 0};
        int failure = 0;
        socklen_t size = sizeof failure;
        // A socket turns writable on success and on failure alike, so SO_ERROR tells which. A
        // refusal within the wait moves on to the next address.
        if (poll(&answer, 1, CONNECT_ANSWER_MS) > 0 &&
            (getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size) != 0 || failure != 0)) {
            // failure is still 0 when getsockopt itself failed; errno then holds the reason.
            error = failure ? failure : errno;
            close(fd);
            continue;
        }
        // No event within the wait means the outcome is open: this address is kept, later ones are
        // not tried, and socket_connected finishes the job.
        t.connecting = answer.revents == 0;
        t.fd = fd;
    }
    freeaddrinfo(found);
    return t.fd >= 0 ? 0 : -error;
}

int socket_connected(Transport& t) {
    if (!t.connecting) {
        return 1;
    }
    pollfd p{t.fd, POLLOUT, 0};
    // A zero timeout only looks. An interrupted poll also counts as "not yet", and the next call
    // looks again.
    if (poll(&p, 1, 0) <= 0) {
        return 0;
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(t.fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
        socket_close(t);
        return LINE_LOST;
    }
    t.connecting = false;
    return 1;
}

// max must be above 0: recv returns 0 for an empty request too, which would be taken for the end
// of the stream.
int socket_receive(int fd, u8* buffer, int max) {
    ssize_t n;
    do {
        n = recv(fd, buffer, size_t(max), MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        return int(n);
    }
    // The end of the stream: the peer has closed its end.
    return n == 0 || line_gone(errno) ? LINE_LOST : 0;
}

int socket_send(int fd, const u8* bytes, int count) {
    ssize_t n;
    do {
        // Without MSG_NOSIGNAL, sending to a peer that has closed would raise SIGPIPE, which ends
        // the program by default.
        n = send(fd, bytes, size_t(count), MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        return line_gone(errno) ? LINE_LOST : 0;
    }
    return int(n);
}

int socket_unsent(int fd) {
    int unsent = 0;
    // On TCP the count includes bytes sent but not yet acknowledged. A failed query counts as
    // nothing unsent.
    return ioctl(fd, SIOCOUTQ, &unsent) == 0 && unsent > 0 ? unsent : 0;
}

void socket_close(Transport& t) {
    if (t.fd >= 0) {
        close(t.fd);
    }
    // Resetting fd makes a second call harmless; the old number may by then belong to another open
    // file. listen_fd is left alone, so a listener can take its next peer.
    t.fd = -1;
    t.connecting = false;
}

namespace {
constexpr TransportOps TCP_TRANSPORT_OPS = {
    tcp_open,      raw_read,   raw_write,   raw_pending,
    raw_set_speed, raw_finish, raw_discard, socket_close,
};
} // namespace

const TransportOps& tcp_transport() {
    return TCP_TRANSPORT_OPS;
}

namespace {
constexpr TransportOps TCP_LISTEN_TRANSPORT_OPS = {
    tcp_listen_open,      tcp_listen_read, tcp_listen_write, raw_pending,
    tcp_listen_set_speed, raw_finish,      raw_discard,      tcp_listen_close,
};
} // namespace

const TransportOps& tcp_listen_transport() {
    return TCP_LISTEN_TRANSPORT_OPS;
}

namespace {
constexpr TransportOps UNIX_TRANSPORT_OPS = {
    unix_open,     raw_read,   raw_write,   raw_pending,
    raw_set_speed, raw_finish, raw_discard, socket_close,
};
} // namespace

const TransportOps& unix_transport() {
    return UNIX_TRANSPORT_OPS;
}
