#pragma once
// Request transactions: send, wait for the matching reply, retry, settle
// collisions.
#include "platform/types.h"

extern u8 request_seq;
extern u8 error_score;

// Sends the first length bytes of payload_buffer as a frame of this type
// and waits for the reply, sending again after timeouts and line noise.
// Returns the reply's length with the reply in payload_buffer, or minus
// ERR_FAILED, ERR_DISK_FULL or ERR_BUSY from an error reply, -ERR_BUSY when
// this side gives way to the leader, or -ERR_NO_LINK (no connection, or the
// attempts ran out: the connection is then lost). Yields while it waits.
i16 transact(u8 type, u16 length);
// A follower whose connection may become extended sends no request of its
// own before the leader's probe: until it has come, or the wait for it is
// over, the other side is answered as while a reply is awaited. Returns at
// once otherwise.
void await_probe();
// One attempt of a request the other computer may not know, waiting at
// most wait ticks: silence, line noise and a busy answer give -ERR_FAILED
// and leave the connection as it is.
i16 transact_probe(u8 type, u16 length, u16 wait);
