// A line that goes away and comes back under the same name, and what the
// port manager asks of a real serial driver.
#include "link/engine.h"
#include "link/link_state.h"
#include "link/ports.h"
#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/platform_state.h"
#include "platform/serial.h"
#include "platform/transport.h"
#include "support/pty_line.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <linux/serial.h>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::uint64_t fake_ms;

std::uint64_t fake_clock() {
    return fake_ms;
}

// A pseudo-terminal reached through a link of the test's own, so that a new
// one can stand in for it under the same name, as a USB adapter plugged in
// again comes back as the same /dev/serial/by-id name.
class LostLineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/zl-lost-XXXXXX";
        dir = mkdtemp(pattern);
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        link = (dir / "adapter").string();
        saved_clock = platform_state().clock_source;
        platform_state().clock_source = fake_clock;
        fake_ms = 1000 * 55;
        std::memset(&link_state().rx, 0, sizeof link_state().rx);
    }
    void TearDown() override {
        close_ports();
        set_port_override(nullptr);
        platform_state().clock_source = saved_clock;
        if (far_end >= 0) {
            close(far_end);
        }
        fs::remove_all(dir);
    }
    // A new line at the link's name.
    void plug_in() {
        PtyLine line = open_pty_line();
        ASSERT_GE(line.far_end, 0);
        far_end = line.far_end;
        fs::remove(link);
        fs::create_symlink(line.name, link);
    }
    // The name goes with the device, as a by-id link does: a link left to
    // /dev/pts/N would lead to whatever terminal takes that number next.
    void pull_out() {
        close(far_end);
        far_end = -1;
        fs::remove(link);
    }
    void pass_ticks(u32 ticks) { fake_ms += 55u * ticks; }
    bool far_end_receives(const std::string& text) {
        std::string got;
        pollfd p{far_end, POLLIN, 0};
        while (got.size() < text.size() && poll(&p, 1, 2000) > 0) {
            char chunk[256];
            ssize_t n = read(far_end, chunk, sizeof chunk);
            if (n <= 0) {
                break;
            }
            got.append(chunk, size_t(n));
        }
        return got == text;
    }

    fs::path dir;
    std::string link;
    int far_end = -1;
    std::uint64_t (*saved_clock)() = nullptr;
};

TEST_F(LostLineTest, AHungUpPortIsClosedAndOpenedAgainEveryFewSecondsUntilItIsBack) {
    for (bool noticed_by_read : {true, false}) {
        SCOPED_TRACE(noticed_by_read ? "noticed by a read" : "noticed by a write");
        plug_in();
        set_port_override(link.c_str());
        ASSERT_EQ(open_ports(0), 1);
        link_state().line_dropped = 0;

        pull_out();
        if (noticed_by_read) {
            u8 buffer[16];
            EXPECT_EQ(port_read(buffer, sizeof buffer), 0);
        } else {
            port_write(reinterpret_cast<const u8*>("x"), 1);
        }
        EXPECT_EQ(link_state().line_dropped, 1);
        EXPECT_EQ(link_state().port_slots[0].handle, 0);
        EXPECT_EQ(link_state().port_slots[0].lost, 1);
        EXPECT_EQ(link_state().port_count, 1) << "the slot keeps its COM number";
        EXPECT_EQ(current_port_fd(), -1) << "a dead descriptor would wake every wait at once";

        // Missing: tried again only after more than 36 ticks, then again
        // 36 ticks after each try.
        Ticks lost_at = link_state().port_slots[0].lost_at;
        pass_ticks(36);
        reopen_lost_ports();
        EXPECT_EQ(link_state().port_slots[0].lost_at, lost_at);
        pass_ticks(1);
        reopen_lost_ports();
        EXPECT_EQ(link_state().port_slots[0].lost, 1);
        EXPECT_EQ(link_state().port_slots[0].lost_at, ticks_now()) << "tried at 37 ticks";

        // Back under the same name: opened at the next try, and it works.
        plug_in();
        reopen_lost_ports();
        EXPECT_EQ(link_state().port_slots[0].handle, 0) << "not before its time";
        pass_ticks(37);
        reopen_lost_ports();
        EXPECT_NE(link_state().port_slots[0].handle, 0);
        EXPECT_EQ(link_state().port_slots[0].lost, 0);
        EXPECT_EQ(link_state().port_slots[0].com_number, 1);
        port_write(reinterpret_cast<const u8*>("back"), 4);
        EXPECT_TRUE(far_end_receives("back"));
        close_ports();
        pull_out();
    }
}

std::vector<LinkStatus> reports;

void keep_report(const LinkStatus& status) {
    reports.push_back(status);
}

// The status of the search while the device is away: gone once a try to
// open it again found no device, looking again once it is back.
TEST_F(LostLineTest, ThePortOfAPulledAdapterIsToldGoneUntilItIsBack) {
    platform_state().front_hooks.link_status_changed = keep_report;
    link_state().connected = 0;
    link_state().user_disconnected = 0;
    plug_in();
    set_port_override(link.c_str());
    ASSERT_EQ(open_ports(0), 1);
    pull_out();
    u8 buffer[16];
    port_read(buffer, sizeof buffer);
    ASSERT_EQ(link_state().port_slots[0].lost, 1);
    const struct {
        const char* when;
        std::function<void()> act;
        u8 state;
    } steps[] = {
        {"lost, not tried again yet", [] {}, LINK_STATUS_LOOKING},
        {"tried again: no device",
         [this] {
             pass_ticks(37);
             reopen_lost_ports();
         },
         LINK_STATUS_GONE},
        {"tried again later: still none",
         [this] {
             pass_ticks(37);
             reopen_lost_ports();
         },
         LINK_STATUS_GONE},
        {"plugged in and opened again",
         [this] {
             plug_in();
             pass_ticks(37);
             reopen_lost_ports();
         },
         LINK_STATUS_LOOKING},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.when);
        step.act();
        reports.clear();
        show_looking_status();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].state, step.state);
        ASSERT_EQ(reports[0].port_count, 1);
        EXPECT_EQ(reports[0].ports[0].com, 1);
        EXPECT_STREQ(reports[0].ports[0].device, link.c_str());
    }
    EXPECT_EQ(link_state().port_slots[0].lost, 0);
    platform_state().front_hooks = FrontHooks{};
}

TEST_F(LostLineTest, MakingAnotherPortCurrentForgetsAnOldDrop) {
    plug_in();
    std::string first = link;
    link = (dir / "second").string();
    int first_far = far_end;
    plug_in();
    settings_write("Ports", "COM1", first.c_str());
    settings_write("Ports", "COM2", link.c_str());
    settings_write("Ports", "COM3", "");
    settings_write("Ports", "COM4", "");
    ASSERT_EQ(open_ports(0), 2);
    close(first_far);
    fs::remove(first);
    u8 buffer[16];
    port_read(buffer, sizeof buffer);
    ASSERT_EQ(link_state().line_dropped, 1);
    select_port(1);
    EXPECT_EQ(link_state().line_dropped, 0);
    // The other port is not lost with it.
    port_write(reinterpret_cast<const u8*>("ok"), 2);
    EXPECT_TRUE(far_end_receives("ok"));
}

// The serial settings of a driver that the test plays.
struct FakeDriver {
    int flags; // -1: the device has no serial settings
    bool refuses;
    std::vector<int> set_calls;
};
FakeDriver driver;

int fake_get_flags(int) {
    return driver.flags;
}

int fake_set_flags(int, int flags) {
    driver.set_calls.push_back(flags);
    if (driver.refuses) {
        return -1;
    }
    driver.flags = flags;
    return 0;
}

TEST_F(LostLineTest, RealSerialDevicesAreAskedForLowLatencyAndGiveItBackOnClose) {
    constexpr int LOW = int(ASYNC_LOW_LATENCY);
    constexpr int OTHER = int(ASYNC_SKIP_TEST | ASYNC_SPD_HI);
    const struct {
        const char* name;
        FakeDriver driver;
        std::vector<int> sets_at_open;
        std::vector<int> sets_at_close;
    } cases[] = {
        {"a UART", {OTHER, false, {}}, {OTHER | LOW}, {OTHER}},
        {"already in low latency", {OTHER | LOW, false, {}}, {}, {}},
        {"no serial settings (a pseudo-terminal)", {-1, false, {}}, {}, {}},
        {"a driver that refuses", {OTHER, true, {}}, {OTHER | LOW}, {}},
    };
    SerialOps saved = platform_state().serial_ops;
    platform_state().serial_ops.get_serial_flags = fake_get_flags;
    platform_state().serial_ops.set_serial_flags = fake_set_flags;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver = c.driver;
        plug_in();
        set_port_override(link.c_str());
        EXPECT_EQ(open_ports(0), 1) << "the port opens whatever the driver says";
        EXPECT_EQ(driver.set_calls, c.sets_at_open);
        driver.set_calls.clear();
        close_ports();
        EXPECT_EQ(driver.set_calls, c.sets_at_close);
        pull_out();
    }
    platform_state().serial_ops = saved;
}

// A device that is still there but takes no such rate is lost as the line
// is: the low latency this side set is given back then, not left behind.
TEST_F(LostLineTest, ALineLostThroughARateItCannotTakeGivesBackLowLatency) {
    constexpr int OTHER = int(ASYNC_SKIP_TEST | ASYNC_SPD_HI);
    SerialOps saved = platform_state().serial_ops;
    platform_state().serial_ops.get_serial_flags = fake_get_flags;
    platform_state().serial_ops.set_serial_flags = fake_set_flags;
    driver = {OTHER, false, {}};
    plug_in();
    Transport line{};
    ASSERT_EQ(transport_open(line, link.c_str()), 0);
    ASSERT_EQ(driver.set_calls, std::vector<int>{OTHER | int(ASYNC_LOW_LATENCY)});
    driver.set_calls.clear();
    EXPECT_EQ(transport_set_speed(line, 12345), LINE_LOST);
    EXPECT_FALSE(transport_is_open(line));
    EXPECT_EQ(driver.set_calls, std::vector<int>{OTHER});
    transport_close(line);
    EXPECT_EQ(driver.flags, OTHER) << "nothing sets it again";
    platform_state().serial_ops = saved;
}

TEST_F(LostLineTest, SocketsAreNeverAskedForSerialSettings) {
    SerialOps saved = platform_state().serial_ops;
    platform_state().serial_ops.get_serial_flags = fake_get_flags;
    platform_state().serial_ops.set_serial_flags = fake_set_flags;
    driver = {0, false, {}};
    set_port_override("tcp-listen:127.0.0.1:0");
    EXPECT_EQ(open_ports(0), 1);
    close_ports();
    EXPECT_TRUE(driver.set_calls.empty());
    platform_state().serial_ops = saved;
}

} // namespace
