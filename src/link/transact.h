#pragma once
// Request transactions: send, wait for the matching reply, retry, settle
// collisions.
#include "platform/types.h"

// Sends the length bytes of request as a frame of this type and waits for
// the reply, sending again after timeouts and line noise. Returns the
// reply's length with the reply in reply (PAYLOAD_BUFFER_SIZE bytes, which
// may be the request's own; null when the reply is not wanted), or minus
// ERR_FAILED, ERR_DISK_FULL or ERR_BUSY from an error reply, -ERR_BUSY when
// this side gives way to the leader, or -ERR_NO_LINK (no connection, or the
// attempts ran out: the connection is then lost). Yields while it waits.
i16 transact(u8 type, const u8* request, u16 length, u8* reply);
// One attempt of a request the other computer may not know, waiting at
// most wait ticks: silence, line noise and a busy answer give -ERR_FAILED
// and leave the connection as it is.
i16 transact_probe(u8 type, const u8* request, u16 length, u8* reply, Ticks wait);
// A follower whose connection may become extended sends no request of its
// own before the leader's probe: until it has come, or the wait for it is
// over, the other side is answered as while a reply is awaited. Returns at
// once otherwise.
void await_probe();
