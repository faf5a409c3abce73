// The idle step's part in the link: reopening ports after a loss or when
// none could be opened, and driving the link only while ports are open.
#include "engine/harness.h"

#include "files/files_state.h"
#include "link/engine.h"
#include "link/link_state.h"
#include "link/ports.h"
#include "platform/clock.h"

namespace {

class IdleTest : public LinkTest {
  protected:
    int ports() const override { return 2; }
};

TEST_F(IdleTest, AllPortsComeBackOnce37TicksAfterALoss) {
    select_port(1);
    connect_as(true);
    show_connection_state(); // closes the other port
    ASSERT_EQ(link_state().ports_trimmed, 1);
    ASSERT_EQ(link_state().port_slots[0].handle, 0);
    connection_lost();
    u32 base = fake_tick() - ticks_since(link_state().ports_opened_at); // the moment of the loss

    set_fake_tick(base + 36);
    link_idle();
    EXPECT_EQ(link_state().port_slots[0].handle, 0);
    EXPECT_EQ(link_state().ports_trimmed, 1);

    set_fake_tick(base + 37);
    link_idle();
    EXPECT_NE(link_state().port_slots[0].handle, 0);
    EXPECT_NE(link_state().port_slots[1].handle, 0);
    EXPECT_EQ(link_state().port_count, 2);
    EXPECT_EQ(link_state().ports_trimmed, 0);
    EXPECT_EQ(link_state().ports_opened_at, Ticks(base + 37));

    // Once only: nothing is reopened later.
    int fd = link_state().port_slots[0].transport.fd;
    set_fake_tick(base + 200);
    link_idle();
    EXPECT_EQ(link_state().port_slots[0].transport.fd, fd);
}

TEST_F(IdleTest, NoPortIsReopenedWhileConnectedOrDisconnectedByTheUser) {
    for (u8* flag : {&link_state().connected, &link_state().user_disconnected,
                     &link_state().follower_testing}) {
        close_ports();
        link_state().ports_opened_at = ticks_now();
        set_fake_tick(fake_tick() + 100);
        *flag = 1;
        link_idle();
        EXPECT_EQ(link_state().port_count, 0);
        *flag = 0;
    }
}

TEST_F(IdleTest, WithoutPortsOpeningIsTriedAgainEvery37Ticks) {
    close_ports();
    link_state().ports_opened_at = ticks_now();
    u32 start = fake_tick();
    set_fake_tick(start + 36);
    link_idle();
    EXPECT_EQ(link_state().port_count, 0);
    link_state().scan_slot = 3; // left from a larger set of ports
    set_fake_tick(start + 37);
    link_idle();
    EXPECT_EQ(link_state().port_count, 2);
    EXPECT_EQ(link_state().scan_slot, 1); // from the first port on, and the pass moved to the next
    EXPECT_EQ(link_state().current_slot, 1);
}

TEST_F(IdleTest, NothingRunsWhileAnOperationWaits) {
    link_state().last_hello_tick = Ticks(ticks_now() - 100);
    for (int busy : {0, 1}) {
        link_state().busy_depth = u8(busy);
        files_state().copying = u8(!busy);
        link_idle();
        EXPECT_TRUE(take_sent().empty());
        EXPECT_EQ(link_state().busy_depth, busy);
    }
    link_state().busy_depth = 0;
    files_state().copying = 0;
    link_idle();
    EXPECT_EQ(take_sent().size(), 1u); // the hello that was due
    EXPECT_EQ(link_state().busy_depth, 0);
}

} // namespace
