#pragma once
// A scripted other computer for the link's state machines: pseudo-terminals
// as the COM ports, and a clock that moves only while the program waits (or
// spins), so that tick thresholds can be tested exactly.
#include "platform/types.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using Bytes = std::vector<u8>;

struct SentFrame {
    u8 type;
    u8 seq;
    Bytes payload;
};

// Runs at every wait of the program, after the clock has moved: the other
// computer's script.
extern std::function<void()> on_wait;

// The tick count of the fake clock, in 32 bits.
u32 fake_tick();
// Puts the fake clock 1 ms into the given tick.
void set_fake_tick(u32 tick);

// One frame as the other computer would send it.
Bytes frame_bytes(u8 type, u8 seq, const Bytes& payload = {});
// The bytes arrive on the port of the given slot; they are readable before
// this returns.
void deliver(const Bytes& bytes, int slot = 0);
// The frames the program has sent on the port of the slot since the last call.
std::vector<SentFrame> take_sent(int slot = 0);
// The far end of the slot's port goes away, as when an adapter is pulled.
void hang_up(int slot);
// The link's last report (link_status_changed) in the fronts' words;
// empty until the link reports.
char* link_text();
// A status text with each "COMn" followed by the device of that port, as
// the program shows it: "COM1 (/dev/pts/3)".
std::string with_devices(const std::string& text);

// Opens ports ptys as COM1 upwards, starts the link on them at the given
// tick, with every shared flag cleared.
class LinkTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    virtual int ports() const { return 1; }
    // Connected at 9,600 baud as the leader or the follower, the last frame now.
    void connect_as(bool leader);
};
