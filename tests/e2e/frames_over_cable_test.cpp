// Frames sent by one port manager and received by another, in another
// process, through the cable.
#include "link/frames.h"
#include "link/link_state.h"
#include "link/ports.h"
#include "support/cable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int FRAMES = 8;
constexpr u16 PAYLOAD = 256;
constexpr u8 FAST = 3; // speed index of 57,600 baud

void fill_payload(u8* out, int frame) {
    for (u16 i = 0; i < PAYLOAD; i++)
        out[i] = u8(i * 7 + frame * 31);
}

struct Results {
    int good = 0; // correct CRC and the payload that was sent
    int bad = 0;
};

// The receiving side, in the child: opens end B at speed_index, says so
// on ready_fd, then counts frames until all came good, or the line has been
// quiet for half a second after its first bytes, or 5 s are up.
Results receive_frames(const std::string& device, u8 speed_index, int ready_fd) {
    Results r;
    set_port_override(device.c_str());
    if (open_ports(1) != 1)
        return r;
    change_speed(speed_index);
    if (write(ready_fd, "r", 1) != 1)
        return r;
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::seconds(5);
    auto quiet_since = deadline;
    u8 expected[PAYLOAD];
    while (r.good < FRAMES && Clock::now() < deadline &&
           Clock::now() - quiet_since < std::chrono::milliseconds(500)) {
        pollfd p{current_port_fd(), POLLIN, 0};
        if (poll(&p, 1, 50) > 0)
            quiet_since = Clock::now();
        while (u8 result = poll_frame()) {
            fill_payload(expected, link_state().rx.frame[1]);
            u16 length = u16(link_state().rx.frame[2] | link_state().rx.frame[3] << 8);
            if (result == 1 && length == PAYLOAD &&
                !std::memcmp(link_state().rx.frame + 4, expected, PAYLOAD))
                r.good++;
            else
                r.bad++;
        }
    }
    close_ports();
    return r;
}

bool read_within(int fd, void* out, size_t size, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeout_ms) > 0 && read(fd, out, size) == ssize_t(size);
}

TEST(FramesOverCable, ArriveWhereTheLineCarriesThem) {
    const struct {
        const char* what;
        CableOptions options;
        u8 receive_speed;
        int least, most; // good frames
    } cases[] = {
        {"same speed", {}, FAST, FRAMES, FRAMES},
        {"receiver at 9,600 baud", {}, 0, 0, 0},
        // Frames of 275 bytes: one in 75 comes through whole.
        {"above the cable's limit", {.max_baud = 38400}, FAST, 0, 1},
        // 58 in 100 come through whole.
        {"noise", {.noise = 0.002}, FAST, 1, FRAMES - 1},
    };
    char config[] = "/tmp/zoltlink-frames.XXXXXX";
    ASSERT_TRUE(mkdtemp(config));
    setenv("XDG_CONFIG_HOME", config, 1); // no settings: the defaults apply
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Cable cable;
        ASSERT_TRUE(cable_start(cable, c.options));
        int ready[2], report[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(report), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Results r = receive_frames(cable.b, c.receive_speed, ready[1]);
            _exit(write(report[1], &r, sizeof r) == sizeof r ? 0 : 1);
        }
        char sign;
        ASSERT_TRUE(read_within(ready[0], &sign, 1, 5000));
        set_port_override(cable.a.c_str());
        ASSERT_EQ(open_ports(1), 1);
        change_speed(FAST);
        for (int i = 0; i < FRAMES; i++) {
            u8 payload[PAYLOAD];
            fill_payload(payload, i);
            send_frame(1, u8(i), payload, PAYLOAD);
        }
        Results r;
        EXPECT_TRUE(read_within(report[0], &r, sizeof r, 10000));
        close_ports();
        int status = -1;
        waitpid(child, &status, 0);
        EXPECT_EQ(status, 0);
        for (int fd : {ready[0], ready[1], report[0], report[1]})
            close(fd);
        EXPECT_TRUE(cable_stop(cable));
        EXPECT_GE(r.good, c.least);
        EXPECT_LE(r.good, c.most);
        EXPECT_EQ(r.bad > 0, r.good < FRAMES);
    }
    set_port_override(nullptr);
    rmdir(config);
}

} // namespace
