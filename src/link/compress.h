#pragma once
// Payload compression: a single-pass dictionary coder over one payload.
#include "platform/types.h"

extern u8 compress_backoff;

u8 prepare_payload(u16 n);
u16 compress_block(const u8* source, u16 n, u8* destination);
u16 decompress_block(const u8* block, u16 size, u8* destination, u16 capacity);
