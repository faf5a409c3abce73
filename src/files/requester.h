#pragma once
// The requester: file requests to either side, the other computer through
// transact, this computer through serve_request. A request's payload is
// given in a caller's buffer of PAYLOAD_BUFFER_SIZE bytes, which holds the
// reply on return. Each returns the reply's length, or minus an error
// code; a request to the other computer yields while it waits and can lose
// the connection (-ERR_NO_LINK), or find it busy (-ERR_BUSY).
#include "platform/types.h"

// The request of this type whose payload, length bytes, is in payload.
i16 file_request(u8 remote, u8 type, u8* payload, u16 length);
// A request to the other computer sent into the window of requests in
// flight (link/window.h), whose reply next_answer takes: 0, or minus an
// error code.
i16 send_in_flight(u8 type, const u8* payload, u16 length);
// The reply to the oldest request in flight, of this type, into reply:
// its length, or minus an error code.
i16 next_answer(u8 type, u8* reply);
// The request with path (OEM) terminated at offset of payload, after the
// fixed fields already there.
i16 path_request(u8 remote, u8 type, u8* payload, u16 offset, const char* path);
// REQ_LIST of path from entry start on, at most limit records (0: a page).
i16 request_listing(u8 remote, u8* payload, u16 start, const char* path, u8 limit);
// REQ_CRC of count bytes at offset of the open service file into *crc;
// -ERR_FAILED for a reply too short to hold one.
i16 request_crc(u8 remote, u16 count, u32 offset, u32* crc);
// REQ_CURDIR: the directory that side shows as its own, into path (size
// bytes, at most PATH_SIZE); the reply's length or minus an error code.
i16 request_current_directory(u8 remote, char* path, int size);
