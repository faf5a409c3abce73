// Two computers joined by sockets instead of a cable, on loopback: a TCP
// connection one of them listens for, a Unix socket that socat bridges onto
// the cable, and a serial server (ser2net) that serves one end of the cable
// over telnet with COM port control.
#include "support/as_user.h"
#include "support/copy_rig.h"
#include "support/loopback.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int COPY_MS = 240000;
constexpr int START_MS = 10000;

// Every file below root by its path from there, with its contents.
std::map<std::string, std::vector<u8>> tree_of(const std::string& root) {
    std::map<std::string, std::vector<u8>> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string relative = fs::relative(entry.path(), root).string();
        // A directory is entered with the single byte '/' as its contents, so empty directories
        // take part in the comparison as well.
        files[relative] =
            entry.is_regular_file() ? read_file(entry.path().string()) : std::vector<u8>{'/'};
    }
    return files;
}

// Whether a line of stderr (the status lines), or of stdout (data), starts so.
bool has_line(const Process& p, const std::string& start, Stream from = Stream::err) {
    for (const std::string& line : from == Stream::err ? p.err_lines : p.lines) {
        // Given position 0, rfind tries a match only at the start of the line, which makes this a
        // prefix test.
        if (line.rfind(start, 0) == 0) {
            return true;
        }
    }
    return false;
}

std::string program(const char* name) {
    // Looks in fixed directories instead of PATH, which often lacks the sbin ones for an ordinary
    // user. The first executable match wins, and an empty result lets the caller skip its test.
    for (const char* dir : {"/usr/bin/", "/usr/sbin/", "/bin/", "/sbin/"}) {
        std::string path = std::string(dir) + name;
        if (access(path.c_str(), X_OK) == 0) {
            return path;
        }
    }
    return "";
}

RigOptions tcp_rig(int port) {
    RigOptions options;
    options.use_cable = false;
    options.right_port = "tcp-listen:" + std::to_string(port);
    options.left_port = "tcp:127.0.0.1:" + std::to_string(port);
    return options;
}

TEST(SocketPorts, ATreeCrossesATcpConnectionByteForByte) {
    CopyRig rig;
    ASSERT_TRUE(rig_start(rig, tcp_rig(free_loopback_port())));
    std::string tree = rig.left.drive + "/TREE";
    make_directory(tree + "/SUB/DEEP");
    write_file(tree + "/README.TXT", random_text(20000, 1));
    write_file(tree + "/SUB/DATA.BIN", random_bytes(300000, 2));
    write_file(tree + "/SUB/DEEP/EMPTY.DAT", {});
    write_file(tree + "/SUB/DEEP/FF.BIN", std::vector<u8>(5000, 0xFF));
    make_directory(rig.right.drive + "/IN");

    Process p;
    EXPECT_EQ(run_to_end(p, cli_command(rig.left, {"send", tree, "C:\\IN"}), COPY_MS), 0)
        << p.err_text;
    EXPECT_TRUE(has_line(p, "Connected to Linux at 921,600 baud on COM1 (tcp:127.0.0.1:"))
        << last_line(p);
    EXPECT_TRUE(tree_of(rig.right.drive + "/IN/TREE") == tree_of(tree));
    EXPECT_TRUE(rig_stop(rig));
}

// Another user of this computer reaches a loopback port as easily as its
// owner: a peer that runs as neither this user nor root is turned away
// unless any user is let in.
struct OtherUserCase {
    const char* what;
    std::vector<std::string> serve;
    const char* ports_key; // a line for the section "Ports" of the server's settings
    bool accepted;
};

const OtherUserCase OTHER_USER_CASES[] = {
    {"by default", {"serve"}, nullptr, false},
    {"with --allow-any-user", {"serve", "--allow-any-user"}, nullptr, true},
    {"with AllowAnyUser=1", {"serve"}, "AllowAnyUser=1", true},
};

TEST(SocketPorts, ALoopbackListenerTakesAnotherUserOnlyWhenAnyUserIsLetIn) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can run a peer as another user";
    }
    for (const OtherUserCase& c : OTHER_USER_CASES) {
        SCOPED_TRACE(c.what);
        RigOptions options = tcp_rig(free_loopback_port());
        options.right_serves = false;
        options.serve = c.serve;
        CopyRig rig;
        ASSERT_TRUE(rig_start(rig, options));
        if (c.ports_key) {
            // The section "Ports" is the last of the file.
            std::ofstream(rig.right.config + "/zoltlink/ZOLTLINK.INI", std::ios::app)
                << c.ports_key << "\n";
        }
        ASSERT_TRUE(rig_serve(rig, options));
        const std::string cli = cli_command(rig.left, {})[2];
        Process other;
        const int status = run_to_end(
            other, as_nobody({cli, "--port", rig.left.port, "--wait", "8", "list", "C:\\"}),
            COPY_MS);
        EXPECT_EQ(status == 0, c.accepted) << other.err_text;
        // The same user is taken whatever came before.
        Process same;
        EXPECT_EQ(run_to_end(same, cli_command(rig.left, {"list", "C:\\"}), COPY_MS), 0)
            << same.err_text;
        EXPECT_TRUE(rig_stop(rig));
        const bool told = rig.server.err_text.find("refused a connection from user id 65534") !=
                          std::string::npos;
        EXPECT_EQ(told, !c.accepted) << rig.server.err_text;
    }
}

// A connection to the server's port made by the test: it says nothing, or
// one byte a second, and never hello.
struct Squatter {
    int fd = -1;
    std::atomic<bool> stop{false};
    std::thread dripping;

    explicit Squatter(int port, bool drips) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(u16(port));
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        if (drips) {
            dripping = std::thread([this] {
                const u8 byte = 0;
                while (!stop && send(fd, &byte, 1, MSG_NOSIGNAL) == 1) {
                    std::this_thread::sleep_for(std::chrono::seconds(1));
                }
            });
        }
    }
    ~Squatter() {
        stop = true;
        if (dripping.joinable()) {
            dripping.join();
        }
        close(fd);
    }
    // The server's calls have reached it: it holds the port.
    bool holds_the_port() {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, START_MS) > 0;
    }
    // The server has closed the connection within timeout_ms.
    bool let_go_within(int timeout_ms) {
        pollfd p{fd, POLLIN, 0};
        while (poll(&p, 1, timeout_ms) > 0) {
            u8 buffer[4096];
            if (recv(fd, buffer, sizeof buffer, 0) <= 0) {
                return true;
            }
        }
        return false;
    }
};

TEST(SocketPorts, APeerThatNeverSaysHelloIsLetGoAndTheRealPeerConnects) {
    constexpr int LET_GO_MS = 40000; // the ten seconds it may stay, on a loaded machine
    for (bool drips : {false, true}) {
        SCOPED_TRACE(drips ? "a byte a second" : "silent");
        CopyRig rig;
        const int port = free_loopback_port();
        ASSERT_TRUE(rig_start(rig, tcp_rig(port)));
        Squatter squatter(port, drips);
        ASSERT_TRUE(squatter.holds_the_port());
        EXPECT_TRUE(squatter.let_go_within(LET_GO_MS));
        Process list;
        EXPECT_EQ(run_to_end(list, cli_command(rig.left, {"list", "C:\\"}), COPY_MS), 0)
            << list.err_text;
        EXPECT_TRUE(rig_stop(rig));
    }
}

TEST(SocketPorts, ANewConnectionTakesThePlaceOfOneThatHasNotSaidHello) {
    CopyRig rig;
    const int port = free_loopback_port();
    ASSERT_TRUE(rig_start(rig, tcp_rig(port)));
    Squatter squatter(port, false);
    ASSERT_TRUE(squatter.holds_the_port());
    // Sooner than the squatter would be let go for its silence.
    Process list;
    EXPECT_EQ(run_to_end(list, cli_command(rig.left, {"--wait", "6", "list", "C:\\"}), COPY_MS), 0)
        << list.err_text;
    EXPECT_TRUE(squatter.let_go_within(0)) << "its connection is closed";
    EXPECT_TRUE(rig_stop(rig));
}

TEST(SocketPorts, ACopyResumesByItselfWhenTheListeningSideIsKilledAndStartedAgain) {
    // The options are kept in a variable because the restarted server needs the same port number
    // for the sender to find it again.
    RigOptions options = tcp_rig(free_loopback_port());
    CopyRig rig;
    ASSERT_TRUE(rig_start(rig, options));
    // Large enough that the copy is still running when the first megabyte
    // has arrived, however fast this machine is.
    const std::vector<u8> source = random_bytes(32 << 20, 3);
    write_file(rig.left.drive + "/BIG.BIN", source);
    make_directory(rig.right.drive + "/IN");
    const std::string destination = rig.right.drive + "/IN/BIG.BIN";

    Process sender;
    ASSERT_TRUE(process_start(
        sender, cli_command(rig.left, {"send", rig.left.drive + "/BIG.BIN", "C:\\IN"})));
    // Polls until 1,048,576 of the 33,554,432 bytes are there, about one part in 32. Each pass
    // sleeps for at least a millisecond, so COPY_MS bounds the number of passes and the loop also
    // ends if nothing arrives.
    for (int waited = 0; file_size(destination) < (1 << 20) && waited < COPY_MS; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    process_signal(rig.server, SIGKILL);
    // SIGKILL cannot be caught, so the server gets no chance to close the link in an orderly way.
    // Waiting for its end (128 + 9 = 137) makes sure it writes nothing more before the size is
    // taken.
    ASSERT_EQ(process_wait(rig.server, START_MS), 128 + SIGKILL);
    long long at_kill = file_size(destination);
    // Both limits together prove that the kill fell in the middle of the copy; otherwise the rest
    // would show nothing about resuming.
    ASSERT_GE(at_kill, 1 << 20);
    ASSERT_LT(at_kill, (long long)source.size()) << "the copy ended before the kill";

    // For this second nothing listens on the port, so the sender has to live through a time
    // without any server.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(rig_serve(rig, options));
    // This is still the process started before the kill: it has to finish the copy without a new
    // command.
    EXPECT_EQ(process_wait(sender, COPY_MS), 0) << sender.err_text;
    EXPECT_EQ(last_line(sender).rfind("Ready: 1 item, ", 0), 0u) << last_line(sender);
    EXPECT_TRUE(has_line(sender, "The connection is lost."));
    EXPECT_TRUE(read_file(destination) == source);
    EXPECT_TRUE(rig_stop(rig));
}

TEST(SocketPorts, AUnixSocketBridgedOntoTheCableBySocatCarriesAListingAndACopy) {
    const std::string socat = program("socat");
    if (socat.empty()) {
        GTEST_SKIP() << "socat is not installed (scripts/lib/packages.sh installs it)";
    }
    char pattern[] = "/tmp/zl-unix-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    const std::string socket_path = dir + "/vm-serial.sock";
    RigOptions options;
    // socat leaves its end of the cable at 9,600 baud.
    options.max_baud = 9600;
    options.left_port = "unix:" + socket_path;
    CopyRig rig;
    ASSERT_TRUE(rig_start(rig, options));
    Process bridge;
    ASSERT_TRUE(process_start(bridge, {socat, "UNIX-LISTEN:" + socket_path + ",fork",
                                       "FILE:" + rig.cable.a + ",raw,echo=0"}));
    for (int waited = 0; !fs::exists(socket_path) && waited < START_MS; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    write_file(rig.right.drive + "/THERE.TXT", random_text(1500, 4));
    write_file(rig.left.drive + "/HERE.BIN", random_bytes(2500, 5));

    Process list;
    EXPECT_EQ(run_to_end(list, cli_command(rig.left, {"list", "C:\\"}), COPY_MS), 0)
        << list.err_text;
    EXPECT_TRUE(has_line(list, "THERE.TXT", Stream::out)) << list.err_text;
    Process send;
    EXPECT_EQ(run_to_end(send,
                         cli_command(rig.left, {"send", rig.left.drive + "/HERE.BIN", "C:\\"}),
                         COPY_MS),
              0)
        << send.err_text;
    EXPECT_TRUE(has_line(send, "Connected to Linux at 9,600 baud on COM1 (unix:"));
    EXPECT_TRUE(read_file(rig.right.drive + "/HERE.BIN") ==
                read_file(rig.left.drive + "/HERE.BIN"));
    process_stop(bridge, START_MS);
    EXPECT_TRUE(rig_stop(rig));
    fs::remove_all(dir);
}

// ser2net serves the cable's end A over telnet with COM port control. The
// paced cable carries 115,200 baud only when both ends run at it, so a
// connection at that speed shows that each speed change crossed the telnet
// connection to the pseudo-terminal behind the server.
TEST(SocketPorts, ASerialServerSetsItsLineToEachSpeedOverRfc2217) {
    const std::string ser2net = program("ser2net");
    if (ser2net.empty()) {
        GTEST_SKIP() << "ser2net is not installed (scripts/lib/packages.sh installs it)";
    }
    const int port = free_loopback_port();
    RigOptions options;
    options.max_baud = 115200;
    options.left_port = "rfc2217:127.0.0.1:" + std::to_string(port);
    CopyRig rig;
    ASSERT_TRUE(rig_start(rig, options));
    const std::string config = rig.dir + "/ser2net.yaml";
    std::ofstream(config) << "connection: &zoltlink\n"
                          << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << port << "\n"
                          << "  connector: serialdev," << rig.cable.a << ",9600n81,local\n"
                          << "  options:\n"
                          << "    kickolduser: true\n";
    Process server;
    ASSERT_TRUE(
        process_start(server, {ser2net, "-n", "-u", "-P", rig.dir + "/ser2net.pid", "-c", config}));
    // Its port is open once a connection is taken.
    bool listening = false;
    for (int tries = 0; tries < 200 && !listening; ++tries) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(u16(port));
        listening = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(listening) << server.err_text;

    std::vector<u8> data = random_bytes(40000, 6);
    std::vector<u8> all_iac(20000, 0xFF);
    write_file(rig.left.drive + "/DATA.BIN", data);
    write_file(rig.left.drive + "/IAC.BIN", all_iac);
    Process send;
    EXPECT_EQ(run_to_end(send,
                         cli_command(rig.left, {"send", rig.left.drive + "/DATA.BIN",
                                                rig.left.drive + "/IAC.BIN", "C:\\"}),
                         COPY_MS),
              0)
        << send.err_text;
    EXPECT_TRUE(has_line(send, "Connected to Linux at 115,200 baud on COM1 (rfc2217:"))
        << last_line(send);
    EXPECT_TRUE(read_file(rig.right.drive + "/DATA.BIN") == data);
    EXPECT_TRUE(read_file(rig.right.drive + "/IAC.BIN") == all_iac);
    process_stop(server, START_MS);
    EXPECT_TRUE(rig_stop(rig));
}

} // namespace
