#include "link/ports.h"
#include "platform/serial.h"
#include "support/as_user.h"
#include "support/pty_line.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Root may open a terminal held exclusively, so what an ordinary user meets
// is checked by running this test again as nobody.
TEST(PortsAsUser, AClosedPortCanBeOpenedAgain) {
    if (geteuid() == 0) {
        int status = rerun_as_nobody("PortsAsUser.AClosedPortCanBeOpenedAgain");
        if (status == AS_USER_NO_SETPRIV) {
            GTEST_SKIP() << "setpriv is missing: cannot run as an ordinary user";
        }
        EXPECT_EQ(status, 0) << "the test failed as user nobody";
        return;
    }
    PtyLine line = open_pty_line();
    ASSERT_GE(line.far_end, 0);
    const char* name = line.name.c_str();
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
    close(line.far_end);
}

// A device that this user may not open: the reason names the group that
// owns it and how to join it.
TEST(PortsAsUser, PermissionDeniedNamesTheOwningGroupAndTheRemedy) {
    constexpr const char* DEVICE_VARIABLE = "ZL_TEST_DENIED_DEVICE";
    if (geteuid() == 0) {
        const group* dialout = getgrnam("dialout");
        if (!dialout) {
            GTEST_SKIP() << "this computer has no group dialout";
        }
        PtyLine line = open_pty_line();
        ASSERT_GE(line.far_end, 0);
        const char* name = line.name.c_str();
        ASSERT_EQ(chown(name, 0, dialout->gr_gid), 0);
        ASSERT_EQ(chmod(name, 0660), 0);
        setenv(DEVICE_VARIABLE, name, 1);
        int status = rerun_as_nobody("PortsAsUser.PermissionDeniedNamesTheOwningGroupAndTheRemedy");
        unsetenv(DEVICE_VARIABLE);
        close(line.far_end);
        if (status == AS_USER_NO_SETPRIV) {
            GTEST_SKIP() << "setpriv is missing: cannot run as an ordinary user";
        }
        EXPECT_EQ(status, 0) << "the test failed as user nobody";
        return;
    }
    const char* device = std::getenv(DEVICE_VARIABLE);
    if (!device) {
        GTEST_SKIP() << "needs root: only root can give a terminal to group dialout and run this "
                        "test again as nobody";
    }
    set_port_override(device);
    EXPECT_EQ(open_ports(0), 0);
    char text[1024];
    ASSERT_TRUE(describe_com_failure(1, text, sizeof text));
    EXPECT_EQ(std::string(text), std::string("COM1 (") + device +
                                     "): permission denied: the device belongs to group dialout. "
                                     "Run sudo usermod -aG dialout $USER and log in again.");
    set_port_override(nullptr);
}

} // namespace
