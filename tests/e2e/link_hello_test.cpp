// Discovery against a hand-driven other computer: this test process opens
// the far end of the cable and speaks through the program's own frame and
// link functions.
#include "e2e/link_sides.h"
#include "support/cable.h"

#include "link/engine.h"
#include "link/frames.h"
#include "link/link_state.h"
#include "link/ports.h"
#include "panes/pane.h"
#include "platform/bytes.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

u16 frame_id() {
    return get_u16(link_state().rx.frame + 4 + 6);
}

class HandDrivenPeer : public ::testing::Test {
  protected:
    Cable cable;
    LinkSide serve;

    void SetUp() override {
        ASSERT_TRUE(cable_start(cable));
        ASSERT_TRUE(side_settings(serve, {cable.a}));
        ASSERT_TRUE(side_start(serve, {"serve"}));
        // This process is the other computer, on the cable's far end, with
        // no settings of its own.
        setenv("XDG_CONFIG_HOME", "/nonexistent", 1);
        ASSERT_TRUE(be_the_other_computer(cable.b));
    }
    void TearDown() override {
        close_ports();
        set_port_override(nullptr);
        unsetenv("XDG_CONFIG_HOME");
        side_stop(serve);
        cable_stop(cable);
    }

    // Takes frames until one of the type comes; false after ms.
    bool next_frame(u8 type, double seconds) {
        double end = seconds_now() + seconds;
        while (seconds_now() < end) {
            if (poll_frame() == 1 && (link_state().rx.frame[0] & 0x7F) == type) {
                return true;
            }
            wait_for_input();
        }
        return false;
    }
    void send_hello(const char* signature, u16 id) {
        u8 h[8] = {u8(signature[0]), u8(signature[1]), u8(signature[2]), u8(signature[3]), 1, 3,
                   u8(id),           u8(id >> 8)};
        send_frame(MSG_HELLO, 0, h, 8);
    }
};

TEST_F(HandDrivenPeer, HelloRulesOfSignatureAndId) {
    ASSERT_TRUE(next_frame(MSG_HELLO, 5));
    u16 id = frame_id();
    // An equal id: the program picks a new one for its next hellos.
    do {
        send_hello("VRK\x01", id);
        ASSERT_TRUE(next_frame(MSG_HELLO, 5));
        for (int i = 0; i < 10 && frame_id() == id; ++i) {
            ASSERT_TRUE(next_frame(MSG_HELLO, 5));
        }
        ASSERT_NE(frame_id(), id) << "the id stays after an equal one";
        id = frame_id();
    } while (id == 0);

    // A smaller id would make it lead, but the signature is wrong.
    send_hello("VQK\x01", 0);
    EXPECT_FALSE(next_frame(MSG_SPEED, 2));
    // Only the first two signature bytes count.
    send_hello("VRX\x07", 0);
    ASSERT_TRUE(next_frame(MSG_SPEED, 2));
    EXPECT_EQ(link_state().rx.frame[4 + 8], 3); // both offer 57,600 baud
}

struct LeadCase {
    const char* name;
    u16 own_id;
    u8 leads; // this process leads
};

class LeaderChoice : public HandDrivenPeer, public ::testing::WithParamInterface<LeadCase> {};

TEST_P(LeaderChoice, GreaterIdLeadsTheNegotiation) {
    put_u16(link_state().hello + 6, GetParam().own_id);
    double end = seconds_now() + 30;
    while (!link_state().connected && seconds_now() < end) {
        link_step();
        wait_for_input();
    }
    ASSERT_EQ(link_state().connected, 1);
    EXPECT_EQ(link_state().is_leader, GetParam().leads);
    std::string line;
    ASSERT_TRUE(side_wait(serve, CLASSIC_CONNECTED, 10000, &line));
    EXPECT_EQ(line, "Connected to Windows 3.1 at 57,600 baud on COM1 (" + cable.a + ").");
    say_goodbye();
    EXPECT_TRUE(side_wait(serve, LOST, 5000));
}

INSTANTIATE_TEST_SUITE_P(Ids, LeaderChoice,
                         ::testing::Values(LeadCase{"Greatest", 0xFFFF, 1},
                                           LeadCase{"Smallest", 0x0000, 0}),
                         [](const auto& c) { return std::string(c.param.name); });

} // namespace
