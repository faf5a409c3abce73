// The port --port names: a device's bare name, as a systemd unit's
// instance or udev's kernel name gives it, is the device of /dev.
#include "cli/front.h"

#include <gtest/gtest.h>

namespace {

TEST(PortPath, ABareDeviceNameIsUnderDevAndEveryOtherFormIsAsGiven) {
    const struct {
        const char* given;
        const char* path;
    } cases[] = {
        {"ttyUSB0", "/dev/ttyUSB0"},
        {"zoltlink0", "/dev/zoltlink0"},
        {"/dev/ttyS1", "/dev/ttyS1"},
        {"./ttyUSB0", "./ttyUSB0"},
        {"serial/by-id/usb-FTDI-if00-port0", "serial/by-id/usb-FTDI-if00-port0"},
        {"tcp:127.0.0.1:5555", "tcp:127.0.0.1:5555"},
        {"tcp-listen:5555", "tcp-listen:5555"},
        {"unix:/run/zoltlink.sock", "unix:/run/zoltlink.sock"},
        {"rfc2217:host:2217", "rfc2217:host:2217"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(port_path(c.given), c.path) << c.given;
    }
}

} // namespace
