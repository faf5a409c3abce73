// The common CRC-32 (reflected polynomial 0xEDB88320), table driven, for
// frames and for file ranges.
#include "link/frames.h"

static u32 crc_table[256];

void crc32_init() {
    for (u32 i = 0; i < 256; i++) {
        u32 c = i;
        for (int k = 0; k < 8; k++) {
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        }
        crc_table[i] = c;
    }
}

// Inverting on entry and on exit lets a caller continue a CRC from the value
// that the previous call returned.
u32 crc32_update(u32 crc, const u8* bytes, u32 count) {
    crc = ~crc;
    for (u32 i = 0; i < count; i++) {
        crc = crc_table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}
