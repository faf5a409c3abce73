#pragma once
// Payload compression: a single-pass dictionary coder over one payload.
#include "platform/types.h"

// Points send_pointer and send_length at the n bytes of payload, or at
// their compressed form when that is shorter. Returns FRAME_COMPRESSED or
// 0, for the frame's type.
u8 prepare_payload(const u8* payload, u16 n);
// Codes n bytes of source into destination (at most n - 2 bytes);
// returns the block's length, 0 when it would not fit.
u16 compress_block(const u8* source, u16 n, u8* destination);
// Decodes a block of size bytes into at most capacity bytes; returns the
// length decoded, 0 for a block that is invalid or does not fit. Never
// reads or writes outside the two buffers.
u16 decompress_block(const u8* block, u16 size, u8* destination, u16 capacity);
