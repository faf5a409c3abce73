// serve as a service manager runs it: standard error is a pipe into the
// journal, so every line carries a level and none is rewritten in place;
// readiness and the stop arrive on the socket $NOTIFY_SOCKET names. And a
// second serve on a port the first holds leaves it alone and says who has it.
#include "support/process.h"
#include "support/pty_line.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string CLI = ZL_BINARY_DIR "/src/cli/zoltlink-cli";

// A unix datagram socket bound where a service manager would listen:
// name is a path, or an abstract name after '@'.
struct NotifySocket {
    int fd = -1;
    explicit NotifySocket(const std::string& name) {
        fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.data(), name.size());
        if (name[0] == '@') {
            address.sun_path[0] = 0;
        }
        const socklen_t size = socklen_t(offsetof(sockaddr_un, sun_path) + name.size());
        if (bind(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~NotifySocket() {
        if (fd >= 0) {
            close(fd);
        }
    }
    // The next datagram, or "" when none came within timeout_ms.
    std::string next(int timeout_ms) const {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, timeout_ms) != 1) {
            return "";
        }
        char text[4096];
        const ssize_t n = recv(fd, text, sizeof text, 0);
        return n > 0 ? std::string(text, std::size_t(n)) : "";
    }
};

using Service = TempDir;

// serve on a fresh line with a drive of the temporary directory, under env
// (NAME=VALUE words for env(1)); its settings are the directory's own.
bool start_serve(Process& p, const std::string& dir, const std::string& port,
                 const std::vector<std::string>& env) {
    std::vector<std::string> argv = {
        "/usr/bin/env", "-u", "JOURNAL_STREAM", "-u", "NOTIFY_SOCKET", "XDG_CONFIG_HOME=" + dir};
    argv.insert(argv.end(), env.begin(), env.end());
    argv.insert(argv.end(), {CLI, "serve", "--port=" + port, "--drive=C=" + dir});
    return process_start(p, argv);
}

TEST_F(Service, ServeTellsReadinessAndStopAndPrefixesEveryLineWithItsLevel) {
    // Both forms of the socket's name that systemd gives.
    const std::string names[] = {dir + "/notify", "@zl-notify-" + std::to_string(getpid())};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        NotifySocket manager(name);
        ASSERT_GE(manager.fd, 0);
        PtyLine line = open_pty_line();
        ASSERT_GE(line.far_end, 0);
        Process serve;
        ASSERT_TRUE(start_serve(serve, dir, line.name, {"NOTIFY_SOCKET=" + name}));
        EXPECT_EQ(manager.next(30000), "READY=1");
        // The status line, once ready: the port is open and being looked on.
        std::string looking;
        EXPECT_TRUE(process_wait_line(serve, "<6>Looking", 30000, &looking, Stream::err))
            << serve.err_text;
        process_signal(serve, SIGTERM);
        EXPECT_EQ(manager.next(30000), "STOPPING=1");
        EXPECT_EQ(process_wait(serve, 30000), 0);
        close(line.far_end);

        EXPECT_EQ(serve.err_text.find('\r'), std::string::npos) << serve.err_text;
        ASSERT_FALSE(serve.err_lines.empty());
        for (const std::string& text : serve.err_lines) {
            EXPECT_TRUE(text.rfind("<6>", 0) == 0 || text.rfind("<4>", 0) == 0 ||
                        text.rfind("<3>", 0) == 0)
                << text;
        }
    }
}

TEST_F(Service, ALevelFollowsWhatTheLineTells) {
    NotifySocket manager(dir + "/notify");
    ASSERT_GE(manager.fd, 0);
    Process serve;
    // A device that is not there: an error, then a warning that it is tried again.
    ASSERT_TRUE(start_serve(serve, dir, dir + "/ttyGONE", {"NOTIFY_SOCKET=" + dir + "/notify"}));
    EXPECT_EQ(manager.next(30000), "READY=1");
    std::string waiting;
    EXPECT_TRUE(process_wait_line(serve, "<4>zoltlink-cli: waiting for a port", 30000, &waiting,
                                  Stream::err))
        << serve.err_text;
    process_stop(serve, 30000);
    EXPECT_NE(serve.err_text.find("<3>zoltlink-cli: COM1"), std::string::npos) << serve.err_text;
}

TEST_F(Service, WithoutAServiceManagerAPipeGetsPlainLines) {
    PtyLine line = open_pty_line();
    ASSERT_GE(line.far_end, 0);
    Process serve;
    ASSERT_TRUE(start_serve(serve, dir, line.name, {}));
    EXPECT_TRUE(process_wait_line(serve, "Looking", 30000, nullptr, Stream::err)) << serve.err_text;
    process_stop(serve, 30000);
    close(line.far_end);
    EXPECT_EQ(serve.err_text.find("<6>"), std::string::npos) << serve.err_text;
}

TEST_F(Service, ASecondServeLeavesAHeldPortAloneAndNamesItsHolder) {
    PtyLine line = open_pty_line();
    ASSERT_GE(line.far_end, 0);
    Process first;
    ASSERT_TRUE(start_serve(first, dir, line.name, {}));
    ASSERT_TRUE(process_wait_line(first, "Looking", 30000, nullptr, Stream::err)) << first.err_text;
    const pid_t holder = first.pid;
    Process second;
    ASSERT_TRUE(start_serve(second, dir, line.name, {}));
    EXPECT_TRUE(
        process_wait_line(second, "zoltlink-cli: waiting for a port", 30000, nullptr, Stream::err))
        << second.err_text;
    process_stop(second, 30000);
    process_stop(first, 30000);
    close(line.far_end);
    EXPECT_NE(second.err_text.find("in use by another program (process " + std::to_string(holder)),
              std::string::npos)
        << second.err_text;
    EXPECT_EQ(second.err_text.find("Looking"), std::string::npos) << second.err_text;
}

} // namespace
