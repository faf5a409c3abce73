// The common CRC-32 (reflected polynomial 0xEDB88320), table driven, for
// frames and for file ranges: eight bytes a step through eight tables, so
// that a large block or a 32 KB check costs little beside the line.
#include "link/frames.h"

namespace {

constexpr int SLICES = 8;

struct CrcTables {
    u32 entries[SLICES][256];
};

constexpr CrcTables make_crc_tables() {
    CrcTables tables{};
    for (u32 i = 0; i < 256; i++) {
        u32 c = i;
        for (int k = 0; k < 8; k++) {
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        }
        tables.entries[0][i] = c;
    }
    // entries[s][i]: the CRC of byte i followed by s zero bytes.
    for (int s = 1; s < SLICES; s++) {
        for (u32 i = 0; i < 256; i++) {
            const u32 c = tables.entries[s - 1][i];
            tables.entries[s][i] = tables.entries[0][c & 0xFF] ^ (c >> 8);
        }
    }
    return tables;
}

constexpr CrcTables CRC_TABLES = make_crc_tables();

u32 little_endian_u32(const u8* p) {
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

} // namespace

// Inverting on entry and on exit lets a caller continue a CRC from the value
// that the previous call returned.
u32 crc32_update(u32 crc, const u8* bytes, u32 count) {
    const auto& t = CRC_TABLES.entries;
    crc = ~crc;
    u32 i = 0;
    for (; i + SLICES <= count; i += SLICES) {
        const u32 low = crc ^ little_endian_u32(bytes + i);
        const u32 high = little_endian_u32(bytes + i + 4);
        crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^
              t[4][low >> 24] ^ t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^
              t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
    }
    for (; i < count; i++) {
        crc = t[0][(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}
