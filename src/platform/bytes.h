/*
 * Assembles integers byte by byte, so neither the host's byte order nor the pointer's alignment
 * matters.
 */
#pragma once
// Little-endian fields, as every wire and payload integer is stored.
#include "platform/types.h"

inline u16 get_u16(const u8* p) {
    return u16(p[0] | p[1] << 8);
}
inline u32 get_u32(const u8* p) {
    // Widened before shifting, since a top byte of 0x80 or more would reach an int's sign bit.
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}
inline u64 get_u64(const u8* p) {
    return u64(get_u32(p)) | u64(get_u32(p + 4)) << 32;
}

inline void put_u16(u8* p, u16 v) {
    p[0] = u8(v);
    p[1] = u8(v >> 8);
}
inline void put_u32(u8* p, u32 v) {
    put_u16(p, u16(v));
    put_u16(p + 2, u16(v >> 16));
}
inline void put_u64(u8* p, u64 v) {
    put_u32(p, u32(v));
    put_u32(p + 4, u32(v >> 32));
}
