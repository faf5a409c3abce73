#include "link/ports.h"
#include "platform/serial.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Root may open a terminal held exclusively, so what an ordinary user meets
// is checked by running this test again as nobody.
TEST(PortsAsUser, AClosedPortCanBeOpenedAgain) {
    if (geteuid() == 0) {
        char self[PATH_MAX];
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        ASSERT_GT(n, 0);
        self[n] = 0;
        pid_t child = fork();
        if (child == 0) {
            execlp("setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", self,
                   "--gtest_filter=PortsAsUser.AClosedPortCanBeOpenedAgain", nullptr);
            _exit(127);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 127) {
            GTEST_SKIP() << "setpriv is missing: cannot run as an ordinary user";
        }
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the test failed as user nobody";
        return;
    }
    int far_end = -1;
    int near_end = -1;
    char name[256];
    ASSERT_EQ(openpty(&far_end, &near_end, name, nullptr, nullptr), 0);
    close(near_end);
    set_port_override(name);

    ASSERT_EQ(open_ports(0), 1);
    // Another program is kept out while the port is held...
    EXPECT_LT(open(name, O_RDWR | O_NOCTTY | O_NONBLOCK), 0);
    EXPECT_EQ(errno, EBUSY);
    close_ports();
    // ...and let in again once it is closed.
    EXPECT_EQ(open_ports(0), 1);
    close_ports();
    int fd = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(fd, 0);
    close(fd);
    set_port_override(nullptr);
    close(far_end);
}

} // namespace
