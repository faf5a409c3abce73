#pragma once
// The classic peer's little-endian numbers, as every wire field is.
#include "classic_peer/classic_peer.h"

namespace classic {

inline u16 get16(const u8* b) {
    return u16(b[0] | b[1] << 8);
}

inline u32 get32(const u8* b) {
    return u32(b[0]) | u32(b[1]) << 8 | u32(b[2]) << 16 | u32(b[3]) << 24;
}

inline void put16(u8* b, u16 v) {
    b[0] = u8(v);
    b[1] = u8(v >> 8);
}

inline void put32(u8* b, u32 v) {
    for (int i = 0; i < 4; ++i) {
        b[i] = u8(v >> (8 * i));
    }
}

} // namespace classic
