#include "link/compress.h"
#include "link/extension.h"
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
        link_state().extension = Extension{};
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

    // The frame send_frame puts on the line, as the far end reads it.
    Bytes frame_sent(u8 type, u8 seq, const Bytes& payload, u8 form) const {
        const u16 size = send_frame(type, seq, payload.data(), u16(payload.size()), form);
        const Bytes frame = sent(size);
        EXPECT_EQ(frame.size(), size);
        return frame;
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

// Lean frames leave out the preamble and the trailer, and only a frame
// sent lean while both sides have lean frames in force goes so.
TEST_F(Line, AFrameGoesLeanOnlyWhereAskedAndAgreed) {
    const struct {
        const char* name;
        u8 in_force;
        u16 features;
        u8 form;
        bool lean;
    } cases[] = {
        {"asked and agreed", 1, EXT_NAMES | EXT_LEAN, FRAME_LEAN_IN_FORCE, true},
        {"agreed, asked whole", 1, EXT_NAMES | EXT_LEAN, FRAME_WHOLE, false},
        {"asked, the extension without lean frames", 1, EXT_NAMES | EXT_REQUEST_WINDOW,
         FRAME_LEAN_IN_FORCE, false},
        {"asked, classic", 0, 0, FRAME_LEAN_IN_FORCE, false},
    };
    const Bytes payload = {1, 2, 3, 0x55, 0x1A};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        link_state().extension.in_force = c.in_force;
        link_state().extension.features = c.features;
        const Bytes whole = wire_frame(0x2A, 5, payload);
        const Bytes lean(whole.begin() + 8, whole.end() - 1);
        EXPECT_EQ(frame_sent(0x2A, 5, payload, c.form), c.lean ? lean : whole);
    }
}

// Lean frames as send_frame makes them come in back to back, after noise,
// and after a whole frame; one cut short spoils itself and takes the start
// of what follows: a lean frame is lost with it, a whole one (a frame sent
// again goes whole) survives on its preamble.
TEST_F(Line, LeanFramesComeInBackToBackAfterNoiseAndCutShort) {
    link_state().extension.in_force = 1;
    link_state().extension.features = EXT_LEAN;
    Bytes counting20(20);
    for (size_t i = 0; i < counting20.size(); ++i) {
        counting20[i] = u8(i * 13 + 1);
    }
    const Bytes a = frame_sent(0x0A, 1, counting20, FRAME_LEAN_IN_FORCE);
    const Bytes b = frame_sent(0x20, 2, {7, 8, 9}, FRAME_LEAN_IN_FORCE);
    const Bytes w = frame_sent(0x21, 3, {4, 5, 6, 7, 8}, FRAME_WHOLE);
    ASSERT_EQ(a.size() + 9, 20u + 19u);
    ASSERT_EQ(w.size(), 5u + 19u);
    Bytes noise(10);
    for (size_t i = 0; i < noise.size(); ++i) {
        noise[i] = u8(0x60 + i);
    }
    const auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& p : parts) {
            all.insert(all.end(), p.begin(), p.end());
        }
        return all;
    };
    const Bytes a_cut(a.begin(), a.end() - 3);
    const Bytes a_head(a.begin(), a.begin() + 3);
    const struct {
        const char* name;
        Bytes line;
        std::vector<u8> results;
        std::vector<u8> good_types; // of the good frames, in order
    } cases[] = {
        {"back to back", cat({a, b, a}), {1, 1, 1}, {0x0A, 0x20, 0x0A}},
        {"after noise", cat({noise, a}), {1}, {0x0A}},
        {"after noise that ends in the first sync byte", cat({noise, {0xDE}, b}), {1}, {0x20}},
        {"after a whole frame", cat({w, a, b}), {1, 1, 1}, {0x21, 0x0A, 0x20}},
        {"a whole frame after lean ones", cat({a, b, w}), {1, 1, 1}, {0x0A, 0x20, 0x21}},
        {"cut short before a lean frame", cat({a_cut, b, w}), {2, 1}, {0x21}},
        {"cut short before a whole frame", cat({a_cut, w}), {2, 1}, {0x21}},
        {"cut in its header", cat({a_head, b, w}), {2, 1}, {0x21}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_receiver();
        ASSERT_EQ(write(far_end, c.line.data(), c.line.size()), ssize_t(c.line.size()));
        std::vector<u8> results;
        std::vector<u8> good_types;
        pollfd p{current_port_fd(), POLLIN, 0};
        while (results.size() < c.results.size() && poll(&p, 1, 2000) > 0) {
            while (u8 r = poll_frame()) {
                results.push_back(r);
                if (r == FRAME_GOOD) {
                    good_types.push_back(link_state().rx.frame[0]);
                }
            }
        }
        EXPECT_EQ(results, c.results);
        EXPECT_EQ(good_types, c.good_types);
        EXPECT_FALSE(input_pending()) << "nothing of the line is left over";
    }
}

} // namespace
