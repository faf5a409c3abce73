#pragma once
// The virtual null-modem cable for two-computer tests: started in a fresh
// temporary directory, its ends at a and b, stopped with its counters read.
#include "platform/types.h"
#include "support/process.h"

#include <cstdint>
#include <string>
#include <vector>

struct CableOptions {
    u32 max_baud = 0;   // 0: every rate is carried
    double noise = 0;   // probability that a byte is garbled
    int extra = 0;      // ports connected to nothing
    u32 seed = 1;       // makes the faults repeatable
    int timeout_s = 60; // the cable ends itself after this long
};

// What one direction did, as the cable counts it when it ends.
struct CableCounts {
    std::uint64_t carried = 0;   // reached the other end, garbled or not
    std::uint64_t corrupted = 0; // of those, garbled or vanished on the way
    std::uint64_t lost = 0;      // sent but never received
};

struct Cable {
    Process process;
    std::string dir;
    std::string a, b;                     // the two ends of the cable
    std::vector<std::string> extra;       // X1 ... XK
    CableCounts a_to_b, b_to_a;           // filled in by cable_stop
    std::vector<std::uint64_t> swallowed; // bytes written to each extra port
};

// Starts the cable and waits until its ports exist.
bool cable_start(Cable& c, const CableOptions& o = {});

// Pull the plug (nothing passes) and put it back; both return once the
// cable has done it.
bool cable_unplug(Cable& c);
bool cable_plug(Cable& c);

// Ends the cable, reads its counters and removes its directory; false if it
// did not end cleanly.
bool cable_stop(Cable& c);

// The cable dies at once (SIGKILL): both ends hang up, and their names are
// gone until cable_restart makes new ends under the same names.
bool cable_kill(Cable& c);
bool cable_restart(Cable& c, const CableOptions& o = {});
