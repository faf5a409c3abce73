// Sockets as transports: TCP connections made (tcp:) or taken (tcp-listen:),
// and Unix stream sockets (unix:). They carry the line's bytes as they are;
// setting a speed changes nothing on them.
#include "platform/transport_kinds.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int HOST_SIZE = 256;
constexpr int SERVICE_SIZE = 32;
constexpr const char* LISTEN_DEFAULT_HOST = "127.0.0.1";
// A connection refused nearby is told within this; a far host that does not
// answer yet goes on being tried while the program runs.
constexpr int CONNECT_ANSWER_MS = 50;

// Small request frames go out at once instead of waiting for more.
void send_without_delay(int fd) {
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

addrinfo* resolve(const char* address, const char* default_host, bool passive, int& error) {
    char host[HOST_SIZE];
    char service[SERVICE_SIZE];
    if (!split_host_port(address, default_host, host, sizeof host, service, sizeof service)) {
        error = EINVAL;
        return nullptr;
    }
    addrinfo hints{};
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
    while ((n = socket_receive(fd, buffer, sizeof buffer)) > 0) {
    }
    return n;
}

int raw_read(Transport& t, u8* buffer, int max) {
    int state = socket_connected(t);
    if (state <= 0) {
        return state;
    }
    int n = socket_receive(t.fd, buffer, max);
    return n == LINE_LOST ? lose(t) : n;
}

int raw_write(Transport& t, const u8* bytes, int count) {
    int state = socket_connected(t);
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
    return t.connecting ? 0 : socket_unsent(t.fd);
}

int raw_set_speed(Transport& t, u32) {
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
    for (addrinfo* a = found; a; a = a->ai_next) {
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
        error = errno;
        close(fd);
    }
    freeaddrinfo(found);
    return t.listen_fd >= 0 ? 0 : -error;
}

// Takes a waiting peer: the first becomes the line, any other is turned away.
void take_peers(Transport& t) {
    int peer;
    while ((peer = accept4(t.listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0) {
        if (t.fd >= 0) {
            close(peer);
            continue;
        }
        send_without_delay(peer);
        t.fd = peer;
    }
}

int tcp_listen_read(Transport& t, u8* buffer, int max) {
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
    return t.fd < 0 || discard_input(t.fd) != LINE_LOST ? 0 : lose(t);
}

void tcp_listen_close(Transport& t) {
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
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -errno;
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        int error = errno;
        close(fd);
        return -error;
    }
    t.fd = fd;
    return 0;
}

} // namespace

bool split_host_port(const char* address, const char* default_host, char* host, int host_size,
                     char* port, int port_size) {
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
    for (addrinfo* a = found; a && t.fd < 0; a = a->ai_next) {
        int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            error = errno;
            continue;
        }
        send_without_delay(fd);
        if (connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
            error = errno;
            close(fd);
            continue;
        }
        pollfd answer{fd, POLLOUT, 0};
        int failure = 0;
        socklen_t size = sizeof failure;
        if (poll(&answer, 1, CONNECT_ANSWER_MS) > 0 &&
            (getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size) != 0 || failure != 0)) {
            error = failure ? failure : errno;
            close(fd);
            continue;
        }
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
        n = send(fd, bytes, size_t(count), MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        return line_gone(errno) ? LINE_LOST : 0;
    }
    return int(n);
}

int socket_unsent(int fd) {
    int unsent = 0;
    return ioctl(fd, SIOCOUTQ, &unsent) == 0 && unsent > 0 ? unsent : 0;
}

void socket_close(Transport& t) {
    if (t.fd >= 0) {
        close(t.fd);
    }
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
