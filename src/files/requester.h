#pragma once
// The requester: file requests to either side, the other computer through
// transact, this computer through serve_request.
#include "platform/types.h"

i16 file_request(u8 remote, u8 type, u16 length);
i16 path_request(u8 remote, u8 type, u16 offset, const char* path);
i16 request_listing(u8 remote, u16 start, const char* path, u8 limit);
i16 request_crc(u8 remote, u16 count, u32 offset, u32* crc);
