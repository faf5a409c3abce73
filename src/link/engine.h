#pragma once
// Link engine: discovery, leader choice, speed negotiation, keep-alive,
// loss of the connection, and dispatch of received frames. Functions that
// may wait say so; every wait yields to the front (yield_messages) and can
// lose the connection.
#include "link/link_state.h"
#include "link/protocol.h"
#include "platform/hooks.h"
#include "platform/types.h"

// busy_depth up and down; it never goes below 0.
void enter_busy();
void leave_busy();
// Sets stop_requested (Stop, Esc, a close during a copy, a quit while
// waiting) and counts it in stop_serial.
void request_stop();
// A stop for closing the program: request_stop, and stop_is_final set.
void request_final_stop();
// The stop flag as the waiting code sees it.
u8 should_stop();
// The running operation goes on: the stop asked for is spent.
void clear_stop();
// An exchange with the other computer has happened now (a request served
// or answered here), for the idle step's quiet rules.
void note_exchange();

void register_peer_service(const PeerService& service);

// Counters, hello and speeds for a new start; sets every open port to
// 9,600 baud. Never waits.
void link_init();
// Opens the ports of choice, starts the link on them and the search.
// Returns how many ports opened.
u8 link_open(u8 choice);
// The search starts again now (after the ports were opened anew): resets
// the looking clock and reports LINK_LOOKING.
void start_looking();
// One step: serves one received frame, or handles silence (the leader's
// keep-alive, the follower's loss rule, hellos while looking). May wait
// for a reply, and may lose the connection.
void link_step();
// One pass of the idle step, run by the front's main loop when no event
// waits: nothing while an operation waits (busy_depth, a copy); else, with
// busy_depth raised, reopens the ports while looking, runs link_step while
// a port is open, reports the end of the other computer's session of
// changes here, and runs the front's own idle work when given.
void link_idle(void (*front_work)() = nullptr);
// Tells a connected other computer goodbye and waits until the frame has
// left the line (bounded).
void say_goodbye();
// Ends the connection or the speed test: back to 9,600 baud and looking.
// Never waits beyond the port's drain.
void connection_lost();
// The user's Disconnect (true) holds the search until Connect (false).
void set_user_disconnected(bool disconnected);
// The ports the link opens: 0 Automatic, 1 to 4 one COM port alone.
void set_port_choice(u8 choice);
// The line's score of errors: up on garbles, down on good replies.
u8 line_error_score();
// Attempts of requests whose frame or reply the line spoilt or lost, counted
// up since the program started.
u32 line_failed_attempts();
// The index of the speed in force (speed_rates).
u8 current_speed_index();
// Where the ports stand after they were (re)opened: open, or none with the
// first that could not be opened (none when none was tried).
LinkStatus port_status();
// Reports where the search stands (looking or testing a speed) through the
// link_status_changed hook, unless connected, disconnected, without a
// port or while this computer's copy runs.
void show_looking_status();
// Reports the connection or its loss (link_status_changed, then
// link_changed) and closes the ports it no longer needs.
void show_connection_state();
// While connected: a request went unanswered and is sent again (waiting),
// or the other computer has answered again (the connected status).
void show_waiting_status(bool waiting);
// Acts on the frame in rx.frame: link messages, and the other computer's
// requests through the registered service. May wait (a speed negotiation).
void dispatch_frame();
void set_link_speed(u8 speed_index);
// Waits n ticks, yielding; the port is not read meanwhile.
void wait_ticks(u16 n);
// Sleeps until input arrives on the current port, a front event, or the
// next tick; returns at once while received bytes wait unread.
void wait_for_input();
// Waits at most timeout_ms for input on the current port or for a front
// event. Every wait of the link and the copy engine sleeps here instead of
// spinning; callers keep their own tick bounds.
void wait_briefly(int timeout_ms);
// The answer to the other side's probe in rx.frame, the leader's or a
// follower's asking again; payload_buffer is left as it is. A follower that
// awaited the probe then tells that the connection is made, and either side
// tells when the extension came into force or ended.
void answer_probe(u8 seq);
// A copy by names met a connection without them: this side probes once
// more, whichever leads, when both hellos carry the bit (a busy answer
// waited out as transact waits it out), and what it meets decides as the
// first probe did. Classic for the connection unless it is answered well.
// Waits.
void ask_extension_again();
// A follower that awaits the probe gives it up: the connection is classic,
// and made.
void settle_awaited_probe();
// Whether a follower awaits the probe, within the time it waits for one.
bool probe_awaited();
// The next number of the 16-bit linear congruential generator.
u16 rand16();
