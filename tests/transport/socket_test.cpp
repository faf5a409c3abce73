// Sockets as ports, on loopback: connections made and taken, one peer at a
// time, a closed connection as a lost line, Unix sockets, and the telnet
// client of a serial server as the server sees it.
#include "link/link_state.h"
#include "platform/transport.h"
#include "platform/transport_kinds.h"
#include "support/loopback.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

// Bounds a single wait in milliseconds, not a whole test: the loops in receive_from and
// closed_by_far_end start a fresh wait for each chunk they read.
constexpr int WAIT_MS = 5000;

// A listening socket on a free loopback port.
int listen_loopback(int& port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), size), 0);
    // The backlog lets a connect complete before anyone accepts, so a test can open its transport
    // first and call accept_within afterwards on the same thread.
    EXPECT_EQ(listen(fd, 4), 0);
    // The port was left at zero for the system to choose, so the number has to be read back from
    // the bound socket.
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    return fd;
}

int connect_loopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(u16(port));
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
}

int accept_within(int listener) {
    pollfd p{listener, POLLIN, 0};
    EXPECT_GT(poll(&p, 1, WAIT_MS), 0);
    return accept(listener, nullptr, nullptr);
}

// Bytes from a plain socket until want have come or it stays quiet.
Bytes receive_from(int fd, size_t want) {
    Bytes got;
    pollfd p{fd, POLLIN, 0};
    // An early end of the stream or a quiet wait returns fewer bytes than asked for. A chunk can
    // also bring more than want, and the surplus is kept, so an exact comparison notices extra
    // bytes.
    while (got.size() < want && poll(&p, 1, WAIT_MS) > 0) {
        u8 chunk[4096];
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) {
            break;
        }
        got.insert(got.end(), chunk, chunk + n);
    }
    return got;
}

// Reads the transport until want bytes came, it was lost, or time ran out;
// lost tells whether it ended with LINE_LOST.
Bytes read_transport(Transport& t, size_t want, bool* lost = nullptr) {
    Bytes got;
    if (lost) {
        *lost = false;
    }
    // Passes that bring data count as well as empty ones. An empty pass waits at most a
    // millisecond, so a silent line ends the loop after about five seconds.
    for (int waited = 0; got.size() < want && waited < WAIT_MS; ++waited) {
        u8 buffer[2048];
        int n = transport_read(t, buffer, sizeof buffer);
        if (n == LINE_LOST) {
            if (lost) {
                *lost = true;
            }
            break;
        }
        if (n > 0) {
            got.insert(got.end(), buffer, buffer + n);
            continue;
        }
        // The descriptor is asked for again on every empty pass because a listening transport
        // changes it, from the listener to the peer, once a peer is taken.
        pollfd p{transport_poll_fd(t), POLLIN, 0};
        poll(&p, 1, 1);
    }
    return got;
}

bool read_loses_line(Transport& t) {
    bool lost = false;
    // At most 5000 reads of 2048 bytes are made, about 10 MB, so this count is out of reach and
    // only a lost line or the time limit ends the read. Data met on the way is discarded.
    read_transport(t, 1 << 30, &lost);
    return lost;
}

void write_all(int fd, const Bytes& bytes) {
    // A failed assertion here leaves only this helper; the calling test goes on.
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
}

bool no_delay(int fd) {
    int on = 0;
    socklen_t size = sizeof on;
    return getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &size) == 0 && on;
}

TEST(PortNames, KindsAndAddresses) {
    // The last entry shows that a prefix must match up to its colon: "tcpx:1" is no TCP address
    // and falls back to a serial device name.
    const struct {
        const char* name;
        TransportKind kind;
    } kinds[] = {
        {"/dev/ttyUSB0", TRANSPORT_SERIAL},         {"tcp:localhost:4000", TRANSPORT_TCP},
        {"tcp-listen:4000", TRANSPORT_TCP_LISTEN},  {"unix:/run/qemu.sock", TRANSPORT_UNIX},
        {"rfc2217:server:2001", TRANSPORT_RFC2217}, {"tcpx:1", TRANSPORT_SERIAL},
    };
    for (const auto& k : kinds) {
        EXPECT_EQ(transport_kind(k.name), k.kind) << k.name;
    }
    // A bare port needs a default host, and an IPv6 host needs brackets, which are stripped:
    // "[::1]:4000" gives "::1" and "4000", while "::1:4000" is refused because its colons don't
    // show where the port begins.
    const struct {
        const char* address;
        const char* default_host;
        bool ok;
        const char* host;
        const char* port;
    } addresses[] = {
        {"localhost:4000", nullptr, true, "localhost", "4000"},
        {"4000", "127.0.0.1", true, "127.0.0.1", "4000"},
        {"4000", nullptr, false, "", ""},
        {"[::1]:4000", nullptr, true, "::1", "4000"},
        {"::1:4000", nullptr, false, "", ""},
        {"host:", nullptr, false, "", ""},
        {":4000", nullptr, false, "", ""},
        {"host:40x0", nullptr, false, "", ""},
        {"[::1]4000", nullptr, false, "", ""},
    };
    for (const auto& a : addresses) {
        char host[64] = "";
        char port[16] = "";
        EXPECT_EQ(split_host_port(a.address, a.default_host, host, sizeof host, port, sizeof port),
                  a.ok)
            << a.address;
        // After a refusal only the result is checked, so callers can't rely on what the two
        // buffers then hold.
        if (a.ok) {
            EXPECT_STREQ(host, a.host) << a.address;
            EXPECT_STREQ(port, a.port) << a.address;
        }
    }
}

TEST(PortNames, OnlyAListenerOthersCanReachIsWarnedAbout) {
    // The whole 127 range counts as loopback, also when written as an IPv4 address mapped into
    // IPv6. A host name other than localhost counts as open, and names that don't listen are not
    // open whatever their address.
    const struct {
        const char* name;
        bool open;
    } cases[] = {
        {"tcp-listen:5000", false},
        {"tcp-listen:127.0.0.1:5000", false},
        {"tcp-listen:127.8.9.1:5000", false},
        {"tcp-listen:localhost:5000", false},
        {"tcp-listen:[::1]:5000", false},
        {"tcp-listen:[::ffff:127.0.0.1]:5000", false},
        {"tcp-listen:[::ffff:192.0.2.1]:5000", true},
        {"tcp-listen:0.0.0.0:5000", true},
        {"tcp-listen:[::]:5000", true},
        {"tcp-listen:192.0.2.7:5000", true},
        {"tcp-listen:myhost:5000", true},
        {"tcp:0.0.0.0:5000", false},
        {"/dev/ttyS0", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(transport_listens_openly(c.name), c.open) << c.name;
    }
}

// Any user may make a socket in /tmp before its owner's program does.
TEST(PortNames, TheReadmesSocketExamplesAreInTheUsersOwnDirectory) {
    std::ifstream readme(ZL_SOURCE_DIR "/README.md");
    ASSERT_TRUE(readme);
    int examples = 0;
    for (std::string line; std::getline(readme, line);) {
        for (size_t at = line.find("unix:"); at != std::string::npos;
             at = line.find("unix:", at + 1)) {
            // Only "unix:" followed by a slash or a dollar sign is taken as an example, so prose
            // that merely mentions the prefix is passed over.
            if (line.compare(at, 6, "unix:/") == 0 || line.compare(at, 6, "unix:$") == 0) {
                ++examples;
                // The 21 characters are exactly the length of the expected beginning. An example
                // such as "unix:/tmp/x" is counted above and fails here.
                EXPECT_EQ(line.compare(at, 21, "unix:$XDG_RUNTIME_DIR"), 0) << line;
            }
        }
    }
    // Without this the test would pass on a README that holds no examples.
    EXPECT_GT(examples, 0);
}

TEST(TcpPort, ConnectsWithoutNagleAndCarriesBytesBothWays) {
    int port = 0;
    int listener = listen_loopback(port);
    Transport t;
    ASSERT_EQ(transport_open(t, ("tcp:127.0.0.1:" + std::to_string(port)).c_str()), 0);
    int peer = accept_within(listener);
    ASSERT_GE(peer, 0);
    EXPECT_TRUE(no_delay(t.fd));

    // At 3000 bytes the data is larger than the 2048-byte buffer of read_transport, so it takes at
    // least two reads. The pattern runs through all 256 byte values, 0xFF among them, which must
    // cross a plain TCP port unchanged.
    Bytes sent(3000);
    for (size_t i = 0; i < sent.size(); ++i) {
        sent[i] = u8(i * 7);
    }
    EXPECT_EQ(transport_write(t, sent.data(), int(sent.size())), int(sent.size()));
    EXPECT_EQ(receive_from(peer, sent.size()), sent);
    write_all(peer, sent);
    EXPECT_EQ(read_transport(t, sent.size()), sent);
    // Setting a speed changes nothing on the line and drops what waits.
    write_all(peer, {1, 2, 3});
    // The pause lets the three bytes reach the transport's socket. If they came after the speed
    // change, they would not be dropped and would be read first.
    poll(nullptr, 0, 50);
    EXPECT_EQ(transport_set_speed(t, 57600), 0);
    write_all(peer, {4});
    // The braces make one byte of value 4, not four bytes. Getting exactly that byte shows that 1,
    // 2 and 3 are gone.
    EXPECT_EQ(read_transport(t, 1), Bytes{4});

    close(peer);
    EXPECT_TRUE(read_loses_line(t));
    // An outgoing connection has nothing to fall back on, so losing the line closes the transport;
    // a listening one stays open.
    EXPECT_FALSE(transport_is_open(t));
    close(listener);
}

TEST(TcpPort, ARefusedConnectionFailsTheOpenWithItsReason) {
    Transport t;
    int port = free_loopback_port();
    EXPECT_EQ(transport_open(t, ("tcp:127.0.0.1:" + std::to_string(port)).c_str()), -ECONNREFUSED);
    EXPECT_FALSE(transport_is_open(t));
    // An address without a port is refused as malformed, with an error distinct from that of a
    // failed connection.
    EXPECT_EQ(transport_open(t, "tcp:127.0.0.1"), -EINVAL);
}

TEST(TcpPort, AResetWhileWritingIsALostLine) {
    int port = 0;
    int listener = listen_loopback(port);
    Transport t;
    ASSERT_EQ(transport_open(t, ("tcp:127.0.0.1:" + std::to_string(port)).c_str()), 0);
    int peer = accept_within(listener);
    // Closed with unread bytes, the peer answers with a reset.
    Bytes some(100, 'x');
    transport_write(t, some.data(), int(some.size()));
    // The bytes must have reached the peer before it closes. Closing with nothing unread would end
    // the stream in the ordinary way, without a reset.
    poll(nullptr, 0, 50);
    close(peer);
    int result = 0;
    // A write can still succeed before the reset is noticed, so up to 100 are tried, 5 ms apart,
    // about half a second in all.
    for (int i = 0; i < 100 && result != LINE_LOST; ++i) {
        poll(nullptr, 0, 5);
        result = transport_write(t, some.data(), int(some.size()));
    }
    EXPECT_EQ(result, LINE_LOST);
    EXPECT_FALSE(transport_is_open(t));
    close(listener);
}

TEST(TcpListenPort, TakesOnePeerAtATimeAndWaitsForTheNextWhenItLeaves) {
    int port = free_loopback_port();
    const std::string name = "tcp-listen:" + std::to_string(port);
    Transport t;
    ASSERT_EQ(transport_open(t, name.c_str()), 0);
    ASSERT_TRUE(transport_is_open(t));
    EXPECT_EQ(transport_poll_fd(t), t.listen_fd);
    // Without a peer, bytes are taken and go nowhere.
    const Bytes hello = {'h', 'i'};
    EXPECT_EQ(transport_write(t, hello.data(), 2), 2);

    int first = connect_loopback(port);
    pollfd p{transport_poll_fd(t), POLLIN, 0};
    EXPECT_GT(poll(&p, 1, WAIT_MS), 0) << "a peer wakes the wait";
    write_all(first, {'a'});
    // There is no separate call to accept: reading the transport takes the waiting peer and then
    // delivers its bytes.
    EXPECT_EQ(read_transport(t, 1), Bytes{'a'});
    EXPECT_EQ(transport_poll_fd(t), t.fd);
    EXPECT_TRUE(no_delay(t.fd));

    // A second peer is turned away while the first is there and has said hello.
    transport_peer_greeted(t);
    // The connect succeeds even for a peer that will be turned away, because the system completes
    // it from the backlog. The refusal shows only later, as a closed connection.
    int second = connect_loopback(port);
    write_all(first, {'b'});
    EXPECT_EQ(read_transport(t, 1), Bytes{'b'});
    EXPECT_TRUE(receive_from(second, 1).empty());
    u8 byte;
    // The empty result above could also mean a quiet line; a read of 0 settles it as the end of
    // the stream.
    EXPECT_EQ(read(second, &byte, 1), 0) << "the second peer's connection is closed";
    close(second);

    close(first);
    EXPECT_TRUE(read_loses_line(t));
    EXPECT_TRUE(transport_is_open(t)) << "the listener stays";
    EXPECT_EQ(transport_poll_fd(t), t.listen_fd);

    int third = connect_loopback(port);
    write_all(third, {'c'});
    EXPECT_EQ(read_transport(t, 1), Bytes{'c'});
    close(third);
    transport_close(t);
    EXPECT_FALSE(transport_is_open(t));
}

// Whether the far end has closed fd, within the wait.
bool closed_by_far_end(int fd) {
    pollfd p{fd, POLLIN, 0};
    u8 byte;
    while (poll(&p, 1, WAIT_MS) > 0) {
        ssize_t n = read(fd, &byte, 1);
        // Data that came before the close is skipped. Only an orderly end counts as closed; a read
        // error, such as a reset, gives false.
        if (n <= 0) {
            return n == 0;
        }
    }
    return false;
}

TEST(TcpListenPort, APeerThatHasNotSaidHelloGivesWayToTheNextAndCanBeLetGo) {
    int port = free_loopback_port();
    Transport t;
    ASSERT_EQ(transport_open(t, ("tcp-listen:" + std::to_string(port)).c_str()), 0);
    EXPECT_EQ(transport_ungreeted_for(t), 0) << "no peer yet";
    int silent = connect_loopback(port);
    // The silent peer sends nothing, so the read returns 0 both before and after it is taken. The
    // descriptor in t.fd is what tells the two apart.
    for (int waited = 0; t.fd < 0 && waited < WAIT_MS; ++waited) {
        u8 byte;
        EXPECT_EQ(transport_read(t, &byte, 1), 0);
        poll(nullptr, 0, 1);
    }
    ASSERT_GE(t.fd, 0) << "the silent peer was taken";

    int next = connect_loopback(port);
    write_all(next, {'n'});
    EXPECT_EQ(read_transport(t, 1), Bytes{'n'});
    EXPECT_TRUE(closed_by_far_end(silent)) << "the newcomer took the silent peer's place";

    transport_drop_peer(t);
    EXPECT_TRUE(closed_by_far_end(next));
    EXPECT_TRUE(transport_is_open(t)) << "the listener stays";
    EXPECT_EQ(transport_ungreeted_for(t), 0);
    close(silent);
    close(next);
    transport_close(t);
}

TEST(TcpListenPort, ListensOnLoopbackUnlessAHostIsWrittenAndCanBeTakenAgainAtOnce) {
    int port = free_loopback_port();
    const std::string name = "tcp-listen:" + std::to_string(port);
    Transport t;
    ASSERT_EQ(transport_open(t, name.c_str()), 0);
    sockaddr_in address{};
    socklen_t size = sizeof address;
    // The address is read from the bound socket, so this checks where the system really listens
    // and not how the name was parsed.
    getsockname(t.listen_fd, reinterpret_cast<sockaddr*>(&address), &size);
    EXPECT_EQ(ntohl(address.sin_addr.s_addr), INADDR_LOOPBACK);
    Transport second;
    // Being free at once after a close must not let two live listeners share the port.
    EXPECT_EQ(transport_open(second, name.c_str()), -EADDRINUSE);

    // A peer, then a restart of the listener: the port is free at once.
    int peer = connect_loopback(port);
    write_all(peer, {'p'});
    EXPECT_EQ(read_transport(t, 1), Bytes{'p'});
    // The listening side closes before its peer, which leaves the old connection lingering on this
    // port. That is the case in which a plain bind would be refused.
    transport_close(t);
    close(peer);
    EXPECT_EQ(transport_open(t, name.c_str()), 0);
    transport_close(t);
}

TEST(UnixPort, ConnectsToAStreamSocket) {
    // mkdtemp writes the chosen name into its argument, so the pattern has to be a modifiable
    // array.
    char dir_pattern[] = "/tmp/zl-unix-XXXXXX";
    std::string dir = mkdtemp(dir_pattern);
    std::string path = dir + "/serial.sock";
    Transport t;
    // The same transport is opened again below, so a failed open must leave it fit for another
    // try.
    EXPECT_EQ(transport_open(t, ("unix:" + path).c_str()), -ENOENT);

    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(transport_open(t, ("unix:" + path).c_str()), 0);
    int peer = accept_within(listener);
    const Bytes bytes = {0x55, 0xDE, 0xD1, 0xFF};
    EXPECT_EQ(transport_write(t, bytes.data(), 4), 4);
    EXPECT_EQ(receive_from(peer, 4), bytes);
    write_all(peer, bytes);
    EXPECT_EQ(read_transport(t, 4), bytes);
    close(peer);
    EXPECT_TRUE(read_loses_line(t));
    close(listener);
    // Closing a Unix socket leaves its file behind, so it is removed along with the directory.
    std::filesystem::remove_all(dir);
}

// A Unix socket that user nobody made and listens on, in a directory that
// every user may write to, as /tmp is.
class OtherUsersSocket : public ::testing::Test {
  protected:
    std::string dir;
    std::string path;
    // Stays -1 when the set-up is skipped or stops before the fork, and TearDown then has no
    // process to kill.
    pid_t listener = -1;

    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "only root can make a socket as another user";
        }
        char pattern[] = "/tmp/zl-unix-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        // mkdtemp makes a directory for its owner alone, in which nobody could not bind. The
        // sticky bit lets every user create files there but not remove those of others.
        chmod(dir.c_str(), 01777);
        path = dir + "/serial.sock";
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        listener = fork();
        if (listener == 0) {
            close(ready[0]);
            // The group is changed first, since the right to change it goes with the root user id.
            // Setting the real, effective and saved ids leaves the child no way back to root.
            if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) {
                _exit(1);
            }
            int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strcpy(address.sun_path, path.c_str());
            // The byte goes out only once the socket listens, so the parent can connect as soon as
            // it has read it.
            if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                listen(fd, 4) != 0 || write(ready[1], "r", 1) != 1) {
                _exit(1);
            }
            for (;;) {
                int peer = accept(fd, nullptr, nullptr);
                if (peer >= 0) {
                    close(peer);
                }
            }
        }
        // With the parent's own write end closed, a child that exits early gives an end of file,
        // and the read below fails the assertion instead of waiting forever.
        close(ready[1]);
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
    }

    void TearDown() override {
        if (listener > 0) {
            // The child accepts in an endless loop and never exits by itself; waitpid then reaps
            // it.
            kill(listener, SIGKILL);
            waitpid(listener, nullptr, 0);
        }
        if (!dir.empty()) {
            std::filesystem::remove_all(dir);
        }
    }
};

TEST_F(OtherUsersSocket, IsNotConnectedToUnlessAnyUserIsLetIn) {
    const std::string name = "unix:" + path;
    Transport t;
    EXPECT_EQ(transport_open(t, name.c_str()), -EPERM);
    EXPECT_FALSE(transport_is_open(t));
    // The same socket opens when any user is let in, which shows that the refusal above was about
    // its owner and not about a failed connection.
    ASSERT_EQ(transport_open(t, name.c_str(), PEERS_OF_ANY_USER), 0);
    transport_close(t);
}

TEST_F(OtherUsersSocket, IsNotConnectedToWhenItsPathIsGivenToRoot) {
    // The process listening behind the path still runs as nobody.
    ASSERT_EQ(chown(path.c_str(), 0, 0), 0);
    Transport t;
    EXPECT_EQ(transport_open(t, ("unix:" + path).c_str()), -EPERM);
    EXPECT_FALSE(transport_is_open(t));
}

// The serial server's side of an RFC 2217 connection, played by the test.
class Rfc2217Port : public ::testing::Test {
  protected:
    int listener = -1;
    int server = -1;
    Transport t{};

    void SetUp() override {
        int port = 0;
        listener = listen_loopback(port);
        ASSERT_EQ(transport_open(t, ("rfc2217:127.0.0.1:" + std::to_string(port)).c_str()), 0);
        server = accept_within(listener);
        ASSERT_GE(server, 0);
    }
    void TearDown() override {
        transport_close(t);
        close(server);
        close(listener);
    }
    static Bytes set_line(u32 rate) {
        Telnet expected;
        telnet_start(expected);
        // Marks the queued opening as sent, so that only the bytes of the line setting remain in
        // the output.
        telnet_sent(expected, expected.out_length);
        telnet_set_line(expected, rate);
        return Bytes(expected.out, expected.out + expected.out_length);
    }
};

TEST_F(Rfc2217Port, OpensWithNegotiationControlAndTheStartingLine) {
    Telnet expected;
    telnet_start(expected);
    telnet_set_control(expected);
    telnet_set_line(expected, 9600);
    // The expected bytes come from the same telnet functions, so this fixes which messages the
    // open sends and in what order, not how each is encoded.
    Bytes want(expected.out, expected.out + expected.out_length);
    EXPECT_EQ(receive_from(server, want.size()), want);
    EXPECT_TRUE(no_delay(t.fd));
}

TEST_F(Rfc2217Port, DataIsEscapedAndASpeedChangeFollowsTheDataBeforeIt) {
    Telnet opening;
    telnet_start(opening);
    telnet_set_control(opening);
    telnet_set_line(opening, 9600);
    // Takes the opening bytes off the connection, so that the comparison below starts at the data.
    receive_from(server, size_t(opening.out_length));

    const Bytes data = {'a', 0xFF, 'b'};
    // The result counts the caller's three bytes, although four go over the wire once 0xFF is
    // doubled.
    EXPECT_EQ(transport_write(t, data.data(), 3), 3);
    EXPECT_EQ(transport_set_speed(t, 115200), 0);
    Bytes want = {'a', 0xFF, 0xFF, 'b'};
    Bytes line = set_line(115200);
    want.insert(want.end(), line.begin(), line.end());
    EXPECT_EQ(receive_from(server, want.size()), want);
}

TEST_F(Rfc2217Port, TheServersBytesAreUnescapedAndItsQuestionsAnswered) {
    Telnet opening;
    telnet_start(opening);
    telnet_set_control(opening);
    telnet_set_line(opening, 9600);
    receive_from(server, size_t(opening.out_length));

    // Data with a doubled IAC, a question about echo, and a rate answer.
    write_all(server, {'x', 0xFF, 0xFF, 0xFF, TELNET_DO, 1, 0xFF, TELNET_SB, TELNET_COM_PORT, 101,
                       0, 0, 0x25, 0x80, 0xFF, TELNET_SE, 'y'});
    // Of the 17 bytes sent, three are data. The 'y' behind the rate answer shows that reading
    // returns to plain data after it.
    EXPECT_EQ(read_transport(t, 3), (Bytes{'x', 0xFF, 'y'}));
    // The four bytes of the answer are the rate, highest first: 0x25 * 256 + 0x80 = 9472 + 128 =
    // 9600.
    EXPECT_EQ(t.telnet.server_rate, 9600u);
    // The test writes nothing to the transport, so it is the read above that sent this refusal of
    // the echo option.
    EXPECT_EQ(receive_from(server, 3), (Bytes{0xFF, TELNET_WONT, 1}));

    close(server);
    // Keeps TearDown from closing a descriptor number that may have been given out again by then.
    server = -1;
    EXPECT_TRUE(read_loses_line(t));
}

} // namespace
