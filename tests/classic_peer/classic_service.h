#pragma once
// The classic peer's file service: the requests 8 to 16 on its drive C:, a
// host directory whose entries a DOS directory could hold (8.3 names).
#include "classic_peer/classic_peer.h"

namespace classic {

// Serves the request of length bytes in p.payload; the reply's length, with
// the reply in p.payload, or minus an error code. Unknown types get
// ERR_FAILED.
i16 serve_request(Peer& p, u8 type, u16 length);
// Closes the service's file; a file written completely then takes the
// time, date and attributes its creation announced.
void finish_service_file(Peer& p, u8 complete);

// The tick count, 16 bits.
u16 peer_now(const Peer& p);

// A DOS time and date of a host time, and back (local time).
void dos_stamp(std::int64_t seconds, u16& time, u16& date);
std::int64_t host_seconds(u16 time, u16 date);

} // namespace classic
