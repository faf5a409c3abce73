#pragma once
// Request transactions: send, wait for the matching reply, retry, settle
// collisions.
#include "platform/types.h"

// Sends the length bytes of request as a frame of this type and waits for
// the reply, sending again after timeouts and line noise. Returns the
// reply's length with the reply in reply (PAYLOAD_BUFFER_SIZE bytes, for
// REQ_READ LARGE_PAYLOAD_BUFFER_SIZE, which may be the request's own; null
// when the reply is not wanted), or minus
// ERR_FAILED, ERR_DISK_FULL or ERR_BUSY from an error reply, -ERR_BUSY when
// this side gives way to the leader, or -ERR_NO_LINK (no connection, or the
// attempts ran out: the connection is then lost). Yields while it waits.
i16 transact(u8 type, const u8* request, u16 length, u8* reply);
// A request the other computer may not know, in TIMINGS.probe_attempts
// attempts of at most wait ticks: silence or line noise in every attempt
// and an error give -ERR_FAILED, a busy answer (not asked again) -ERR_BUSY,
// and leave the connection as it is.
i16 transact_probe(u8 type, const u8* request, u16 length, u8* reply, Ticks wait);
// A follower whose connection may become extended sends no request of its
// own before the leader's probe: until it has come, or the wait for it is
// over, the other side is answered as while a reply is awaited. Returns at
// once otherwise.
void await_probe();

// What transact and the window of requests in flight (link/window.h) share.
// The most bytes a reply to this type may carry: a read's reply a large
// block with its offset, every other MAX_PAYLOAD; a longer one counts as
// no reply that decodes.
u16 reply_capacity(u8 type);
// The ticks a reply to this type is awaited.
u16 reply_wait(u8 type);
// Answers a frame in rx.frame that is no reply awaited: a ping, the other
// side's request (busy), a hello or goodbye (the connection is lost).
void answer_foreign_frame();
// A reply matched its request now: the line carries its speed.
void note_reply();
// The result an error reply in rx.frame carries: minus a code 1 to 3.
i16 error_reply_result();
// The line is too poor for more attempts, or has gone.
bool line_given_up();
// A follower about to send a request gives way while a frame of the
// leader's is coming in (it may be a request). With the window in force,
// late replies to dropped requests are read and left; a request found so
// is answered busy.
bool follower_should_give_way();
// A request's attempts have run out: the connection is lost, and a line
// that let no reply through starts the next search a speed lower.
// Returns -ERR_NO_LINK.
i16 attempts_ran_out();
