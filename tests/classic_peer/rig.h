#pragma once
// This program's core and a classic peer in one process. The program runs
// on the test's thread with a pseudo-terminal as its COM1; the peer runs on
// a thread of its own at the terminal's far end. Only one runs at a time,
// under one fake clock that moves when both wait. Bytes cross at once, and
// every byte comes out spoilt while the two ends are set to different rates
// or faster than the line carries.
#include "classic_peer/classic_peer.h"
#include "platform/types.h"

#include <functional>
#include <string>
#include <vector>

struct ClassicRigOptions {
    u16 our_id = 0x5000; // the greater id leads
    // Our side offers no extension, as with --classic.
    bool classic_forced = false;
    u32 max_baud = 921600; // our "MaxBaud"
    // The fastest speed index the line carries: faster bytes come out spoilt.
    u8 line_top_speed = 7;
    // The chance that a byte comes out spoilt all the same, from a seeded
    // sequence, so that runs repeat.
    double noise = 0;
    classic::PeerConfig peer; // the rig gives it its root
};

// A frame as it left its sender, before the line could spoil it.
struct ClassicRigFrame {
    bool ours;
    u32 tick;
    classic::PeerFrame frame;
};

// What our core told its front.
struct ClassicRigEvents {
    int connected = 0;
    int lost = 0;
    u32 connected_tick = 0; // of the last connection
};

class ClassicRig {
  public:
    explicit ClassicRig(const ClassicRigOptions& options);
    ~ClassicRig();
    ClassicRig(const ClassicRig&) = delete;
    ClassicRig& operator=(const ClassicRig&) = delete;

    // Our side serves (its idle step) until done() holds or max_ticks have
    // passed; whether it held. Our side's own commands run on the test's
    // thread and serve through their waits.
    bool run_until(const std::function<bool()>& done, u32 max_ticks);
    // Runs command on the peer's thread between two passes of its loop while
    // our side serves; its result. One that has not ended after max_ticks
    // fails the test.
    i16 peer_run(const std::function<i16(classic::Peer&)>& command, u32 max_ticks = 20000);

    const classic::Peer& peer() const;
    // Every frame sent so far, both ways, in order.
    const std::vector<ClassicRigFrame>& wire() const;
    const ClassicRigEvents& events() const;
    // The host directories of our drive C: and of the peer's.
    const std::string& our_drive() const;
    const std::string& peer_drive() const;
    u32 tick() const;
    // Both sides are connected, ours as its front was told.
    bool connected() const;

    struct World;

  private:
    World* world_;
};
