#pragma once
// Everything the link layer changes while the program runs: the engine's
// search and connection, the request in flight, the receiver and the ports.
// A reset is the assignment of a fresh record (with the ports closed).
#include "link/extension.h"
#include "link/frames.h"
#include "link/ports.h"
#include "link/window.h"
#include "platform/types.h"

// The file service's side of the link. serve answers one request of the
// other computer: payload holds the request's length bytes on entry and the
// reply on return (at most payload_limit(MSG_REPLY) bytes, in a buffer of
// LARGE_PAYLOAD_BUFFER_SIZE); it returns the reply's
// length or minus an error code. link_lost: the connection has ended.
// copy_running: this computer's own copy runs, and the idle step and the
// looking text wait for its end. take_changes: what the other computer did
// here since it was last asked (bit 0 read, bit 1 wrote), cleared by the
// asking.
namespace peer_defaults {
// Until a service is registered, every request is answered ERR_FAILED.
i16 refuse(u8 type, u8* payload, u16 length);
void ignore_loss();
bool no_copy();
u8 no_changes();
} // namespace peer_defaults

struct PeerService {
    i16 (*serve)(u8 type, u8* payload, u16 length) = peer_defaults::refuse;
    void (*link_lost)() = peer_defaults::ignore_loss;
    bool (*copy_running)() = peer_defaults::no_copy;
    u8 (*take_changes)() = peer_defaults::no_changes;
};

struct LinkState {
    // The engine: connection, leader choice and the speed test.
    u8 connected = 0;
    u8 is_leader = 0;
    u8 follower_testing = 0;
    // While a speed is tested: its index + 1, for the looking status.
    u8 speed_test_shown = 0;
    u8 current_speed_index = 0;
    u8 hello[8] = {};
    u8 peer_hello[8] = {};
    u16 rand_seed = 0;
    u8 scan_slot = 0;
    u16 calls_count = 0;
    u16 hello_interval = 7;
    Ticks last_hello_tick = 0;
    Ticks last_frame_tick = 0;
    Ticks last_garble_notice_tick = 0;
    u8 ports_trimmed = 0;
    // The start of the present search for the other computer, in 16 and in
    // 32 bits (for the elapsed time shown), and when the ports were last
    // opened.
    Ticks looking_since = 0;
    u32 looking_since_32 = 0;
    Ticks ports_opened_at = 0;
    // The user disconnected: no search until Connect.
    u8 user_disconnected = 0;
    PeerService peer_service;

    // What runs now: entry points that would start a listing, a copy, a
    // port change, a drag or a dialog refuse while busy_depth is not 0.
    u8 busy_depth = 0;
    // The user asked that the running operation stop; stop_serial counts
    // the requests, so that a wait can tell a stop asked for after it began
    // from one left over from before.
    u8 stop_requested = 0;
    u32 stop_serial = 0;
    // The stop closes the program: it ends every wait, also one begun
    // after it.
    u8 stop_is_final = 0;
    // The last exchange with the other computer, for the idle step's quiet
    // rules.
    Ticks last_exchange_at = 0;

    // Requests: the sequence of the last one sent, and the line's score of
    // errors (up on garbles, down on good replies).
    u8 request_seq = 0;
    u8 error_score = 0;
    // When a reply last matched its request, and whether one has since the
    // speed was last set: the line carries its speed.
    Ticks last_reply_at = 0;
    u8 replied_at_speed = 0;
    // Bytes received since the speed was last set, whole frames or not.
    u32 bytes_at_speed = 0;
    // Attempts of requests whose frame or reply the line spoilt or lost,
    // counted up for the copy to size its blocks by.
    u32 attempts_failed = 0;
    // The requests in flight on the extended link.
    RequestWindow window = {};

    // Frames: the one payload buffer (the request being sent, the reply or
    // the other computer's request received), and what goes on the line
    // for it (itself, or its compressed form).
    u8 payload_buffer[LARGE_PAYLOAD_BUFFER_SIZE] = {};
    u8 compressed_payload[LARGE_PAYLOAD] = {};
    const u8* send_pointer = nullptr;
    u16 send_length = 0;
    // Payloads left plain after one that did not shrink.
    u8 compress_backoff = 0;
    // Frames heard while not connected, for the looking status.
    u16 answers_count = 0;
    u16 garbled_count = 0;

    // The ports. port_choice: 0 Automatic (every port that opens), 1 to 4
    // COM1 to COM4 alone.
    u8 port_choice = 0;
    PortSlot port_slots[PORT_SLOTS] = {};
    u8 port_count = 0;
    u8 current_slot = 0;
    RxState rx = {};
    u8 local_os_kind = 1;   // 1, "Windows 3.1"
    u8 max_speed_index = 3; // highest speed index this side offers
    // Highest index offered after open_ports: 3, or what "MaxBaud" allows.
    u8 offered_speed_index = 3;
    // Set when the current port's line went away (hung up, unplugged, the
    // connection closed by the far end): the engine takes it as the loss of
    // the connection. Making another port current clears it.
    u8 line_dropped = 0;
    PortOverrides overrides = {};
    // "MaxBaud" is set: speed indexes above the driver's top are set at
    // their own rates.
    bool own_high_rates = false;
    // What the last open_ports tried for each COM port, and why it failed.
    char tried_names[PORT_SLOTS][PORT_NAME_SIZE] = {};
    int open_errors[PORT_SLOTS] = {};

    // What this connection has agreed on beyond the classic protocol.
    Extension extension = {};
    // The extension is not offered: --classic, or "Classic=1" in [Ports].
    u8 classic_forced = 0;
    u8 classic_setting = 0;
    // Names are not offered, the rest of the extension is: --dos-names, or
    // "DosNames=1" in [Ports].
    u8 dos_names_forced = 0;
    u8 dos_names_setting = 0;
    // Lean frames are not offered: "LeanFrames=0" in [Ports], for a line
    // whose far end needs every frame's preamble.
    u8 lean_frames_off = 0;
};

// The record of the context in force, made on first use.
LinkState& link_state();
