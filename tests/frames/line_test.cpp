#include "link/compress.h"
#include "link/frames.h"
#include "link/ports.h"
#include "platform/clock.h"

#include "harness.h"
#include "link/link_state.h"
#include "platform/platform_state.h"
#include "support/test_payload.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

namespace {

// A pseudo-terminal stands in for the cable: the port manager opens its
// terminal side as COM1, the test sends and listens on the other side.
class Line : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_receiver();
        link_state().compress_backoff = 0;
        char pattern[] = "/tmp/zl-frames-XXXXXX";
        dir = mkdtemp(pattern);
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        int near_end = -1;
        char name[256];
        ASSERT_EQ(openpty(&far_end, &near_end, name, nullptr, nullptr), 0);
        close(near_end);
        set_port_override(name);
        ASSERT_EQ(open_ports(1), 1);
    }
    void TearDown() override {
        platform_state().clock_source = saved_clock;
        close_ports();
        set_port_override(nullptr);
        close(far_end);
        std::filesystem::remove_all(dir);
    }

    // What the port sent, once count bytes have come or the line has been
    // quiet for two seconds.
    Bytes sent(size_t count) const {
        Bytes got;
        pollfd p{far_end, POLLIN, 0};
        u8 chunk[4096];
        ssize_t n = 0;
        while (got.size() < count && poll(&p, 1, 2000) > 0 &&
               (n = read(far_end, chunk, sizeof chunk)) > 0) {
            got.insert(got.end(), chunk, chunk + n);
        }
        return got;
    }

    // Sends bytes towards the port and polls the receiver each time they
    // arrive, until it has given want results or the line stays quiet.
    std::vector<u8> receive(const Bytes& line, size_t want) const {
        EXPECT_EQ(write(far_end, line.data(), line.size()), ssize_t(line.size()));
        std::vector<u8> results;
        pollfd p{current_port_fd(), POLLIN, 0};
        while (results.size() < want && poll(&p, 1, 2000) > 0) {
            while (u8 r = poll_frame()) {
                results.push_back(r);
            }
        }
        return results;
    }

    std::filesystem::path dir;
    int far_end = -1;
    std::uint64_t (*saved_clock)() = platform_state().clock_source;
};

TEST_F(Line, SendFrameWritesTheWholeFrame) {
    for (u16 n : {u16(0), u16(1), MAX_PAYLOAD}) {
        Bytes payload(n);
        for (u16 i = 0; i < n; i++) {
            payload[i] = u8(i ^ (i >> 8));
        }
        send_frame(0x42, 0x99, payload.data(), n);
        Bytes frame = sent(n + 19u);
        EXPECT_EQ(frame.size(), n + 19u);
        EXPECT_EQ(frame, wire_frame(0x42, 0x99, payload)) << n;
    }
}

TEST_F(Line, SendPayloadFrameCompressesWhenItPays) {
    const struct {
        u16 length;
        u8 type;
        Bytes payload;
    } cases[] = {
        {64, 0x89, {0x40, 0x00, 0x1F, 0x41, 0x01, 0x00, 0x2C, 0x00}},
        {63, 0x09, Bytes(63, 0x41)},
    };
    for (const auto& c : cases) {
        std::fill(test_payload, test_payload + c.length, 0x41);
        send_payload_frame(0x09, 3, test_payload, c.length);
        EXPECT_EQ(sent(c.payload.size() + 19), wire_frame(c.type, 3, c.payload)) << c.length;
    }
}

TEST_F(Line, FramesComeInThroughThePort) {
    Bytes line = wire_frame(0x01, 1, Bytes(3000, 0x33));
    Bytes second = wire_frame(0x02, 2, Bytes(10, 0x44));
    line.insert(line.end(), second.begin(), second.end());
    EXPECT_EQ(receive(line, 2), (std::vector<u8>{1, 1}));
    EXPECT_EQ(link_state().rx.frame[0], 0x02);
    EXPECT_EQ(link_state().rx.garbage_count, 0);
}

TEST_F(Line, SilenceAfterAHalfFrameFromThePort) {
    platform_state().clock_source = fake_clock;
    fake_ms = 1000 * 55;
    Bytes frame = wire_frame(0x01, 1, Bytes(100, 0x33));
    ASSERT_EQ(write(far_end, frame.data(), 60), 60);
    // The preamble and sync bytes are not kept: 50 frame bytes are.
    pollfd p{current_port_fd(), POLLIN, 0};
    while (link_state().rx.frame_pos < 50 && poll(&p, 1, 2000) > 0) {
        EXPECT_EQ(poll_frame(), 0);
    }
    EXPECT_EQ(link_state().rx.frame_pos, 50);
    advance_ticks(9);
    EXPECT_EQ(poll_frame(), 0);
    advance_ticks(1);
    EXPECT_EQ(poll_frame(), 2);
    EXPECT_EQ(receive(frame, 1), std::vector<u8>{1});
}

} // namespace
