// The common CRC-32 (reflected polynomial 0xEDB88320), table driven, for
// frames and for file ranges.
#include "link/frames.h"

namespace {

struct CrcTable {
    u32 entries[256];
};

constexpr CrcTable make_crc_table() {
    CrcTable table{};
    for (u32 i = 0; i < 256; i++) {
        u32 c = i;
        for (int k = 0; k < 8; k++) {
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        }
        table.entries[i] = c;
    }
    return table;
}

constexpr CrcTable CRC_TABLE = make_crc_table();

} // namespace

// Inverting on entry and on exit lets a caller continue a CRC from the value
// that the previous call returned.
u32 crc32_update(u32 crc, const u8* bytes, u32 count) {
    crc = ~crc;
    for (u32 i = 0; i < count; i++) {
        crc = CRC_TABLE.entries[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}
