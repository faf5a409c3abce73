#pragma once
// Two computers in one process. Each has its own context (settings, drive C:
// in a directory of its own, hooks, ports) and runs on a thread of its own,
// but only one runs at a time: the one holding the baton. A computer runs
// until it waits (its front's wait or the clock's pause); when both wait,
// the fake clock moves to the earlier deadline and the cable hands over
// what has crossed by then.
//
// The cable joins the two COM1 pseudo-terminals as the virtual cable does:
// a byte takes ten bit times at its sender's rate, and comes out garbled
// when the receiver is set to another rate, when it was sent faster than
// the cable's top rate (one in 64) or by the seeded noise. It can be pulled
// and put back, and can hold what arrives for a latency.
#include "link/link_state.h"
#include "platform/types.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum TwinSide : int { LEFT = 0, RIGHT = 1 };

struct TwinOptions {
    u32 cable_max_baud = 0; // 0: the cable carries every rate
    double noise = 0;       // probability that a byte is garbled
    std::uint64_t seed = 1; // of the noise, so runs repeat
    u32 latency_ms = 0;     // what crossed is handed over in bursts this far apart
    // Each computer's hello id: the greater one leads.
    u16 hello_ids[2] = {0x5000, 0x4000};
    // Each computer's "MaxBaud"; 0 leaves the default top rate.
    u32 max_baud[2] = {0, 0};
    // Each computer's "Classic=1": it offers no extension.
    bool classic[2] = {false, false};
    // Each computer's "LeanFrames=0": it offers the extension but not lean frames.
    bool lean_off[2] = {false, false};
};

// A frame as it left its sender, before the cable could spoil it.
struct WireFrame {
    int from; // LEFT or RIGHT
    u32 tick; // of the fake clock, when the cable took its last byte
    u8 type;  // with the compression bit
    u8 seq;
    u16 length;
    bool preamble; // the eight preamble bytes came before its sync
};

// What each computer's core told its front.
struct TwinEvents {
    int connected = 0;
    int lost = 0;
    struct Request {
        u8 type;
        i16 result;
    };
    std::vector<Request> served;   // the other computer's requests, answered here
    std::vector<Request> answered; // this computer's, answered there
};

class Twin;

// The frames of a type (the compression bit aside) that a computer sent
// since a frame of the wire, in order.
std::vector<WireFrame> frames_of(const Twin& twin, int from, u8 type, size_t since = 0);

class Twin {
  public:
    explicit Twin(const TwinOptions& options = {});
    ~Twin();
    Twin(const Twin&) = delete;
    Twin& operator=(const Twin&) = delete;

    // Both computers serve until done() holds (looked at whenever both
    // wait) or max_ticks of the fake clock have passed; whether it held.
    bool run_until(const std::function<bool()>& done, u32 max_ticks);
    void run_for(u32 ticks);
    // Starts command on one computer, in its thread with its context, once
    // it is between two passes of its serve loop; the other goes on serving.
    void start(int side, const std::function<i16()>& command);
    bool command_done(int side) const;
    // Runs both until the command started on side has ended; its result. A
    // command that has not ended after max_ticks fails the test.
    i16 finish(int side, u32 max_ticks = 20000);
    // start and finish.
    i16 run(int side, const std::function<i16()>& command, u32 max_ticks = 20000);

    // A computer's link record, as it stands while both wait.
    const LinkState& link(int side) const;
    const TwinEvents& events(int side) const;
    // The host directory of a computer's drive C:.
    const std::string& drive(int side) const;
    // Every frame sent so far, in the order the cable took them.
    const std::vector<WireFrame>& wire() const;
    u32 tick() const;
    // Both computers are connected.
    bool connected() const;

    // Nothing crosses while the cable is pulled; what was on it is lost.
    void unplug();
    void plug();
    // Noise: count bytes that are no frame go on the line to a computer, at
    // the rate it has set.
    void babble(int to, size_t count);
    // From now on, bytes are garbled with this probability.
    void set_noise(double noise);

    struct World;

  private:
    World* world_;
};
