/*
 * Works out what the extended link may use on a connection by intersecting both sides' offers, and
 * keeps the result in the shared link state. put_ext_hello writes this side's 16-byte offer;
 * accept_ext_hello checks the other side's and stores the agreed terms. extension_has and
 * largest_block read those terms, and give classic answers once end_extension has cleared them.
 */
#include "link/extension.h"

#include "link/link_state.h"
#include "platform/bytes.h"

#include <cstring>

namespace {
constexpr u8 EXT_MAGIC[4] = {'Z', 'L', 'X', '1'};
static_assert(EXT_BLOCK_UNITS * CLASSIC_BLOCK == LARGEST_DATA_BLOCK);
} // namespace

bool extension_offered() {
    const LinkState& link = link_state();
    return !link.classic_forced && !link.classic_setting;
}

u16 features_offered() {
    const LinkState& link = link_state();
    u16 offered = EXT_FEATURES_OFFERED;
    // 8.3 names, as the other editions see them, at the extension's speed.
    if (link.dos_names_forced || link.dos_names_setting) {
        offered = u16(offered & ~EXT_NAMES);
    }
    if (link.lean_frames_off) {
        offered = u16(offered & ~EXT_LEAN);
    }
    return offered;
}

bool both_offer_extension(const u8* own_hello, const u8* other_hello) {
    return (own_hello[4] & KIND_EXTENDED) && (other_hello[4] & KIND_EXTENDED);
}

bool extension_has(u16 feature) {
    const Extension& ext = link_state().extension;
    // A mask of several bits counts only when all of them are in force.
    return ext.in_force && (ext.features & feature) == feature;
}

u16 largest_block() {
    return extension_has(EXT_LARGE_BLOCKS) ? link_state().extension.largest_block : CLASSIC_BLOCK;
}

void end_extension() {
    link_state().extension = Extension{};
}

void put_ext_hello(u8* out, u32 nonce) {
    std::memcpy(out, EXT_MAGIC, sizeof EXT_MAGIC);
    out[4] = EXT_VERSION;
    out[5] = EXT_WINDOW;
    put_u16(out + 6, features_offered());
    put_u16(out + 8, EXT_LONGEST_PATH);
    out[10] = EXT_SYSTEM_LINUX;
    out[11] = EXT_BLOCK_UNITS;
    put_u32(out + 12, nonce);
}

bool accept_ext_hello(const u8* payload, u16 length, bool answer, u32 nonce) {
    // Clearing first leaves the connection classic when the payload is refused, whatever was in
    // force before; awaiting_probe and connected_at are zeroed too.
    end_extension();
    // The length is tested first, so no later test reads past a short payload. A higher version
    // passes.
    if (length != EXT_HELLO_SIZE || std::memcmp(payload, EXT_MAGIC, sizeof EXT_MAGIC) != 0 ||
        payload[4] < EXT_VERSION || payload[5] < 1 || payload[5] > EXT_WINDOW_LIMIT ||
        (answer && get_u32(payload + 12) != nonce)) {
        return false;
    }
    Extension& ext = link_state().extension;
    ext.in_force = 1;
    ext.features = u16(get_u16(payload + 6) & features_offered());
    // Without the window's bit on both sides, one request at a time.
    const u8 smaller = payload[5] < EXT_WINDOW ? payload[5] : EXT_WINDOW;
    ext.window = (ext.features & EXT_REQUEST_WINDOW) ? smaller : 1;
    ext.peer_system = payload[10];
    // Large blocks: the smaller of the two largest blocks; an offer of 0
    // units counts as one, the classic block.
    u8 units = payload[11] < EXT_BLOCK_UNITS ? payload[11] : EXT_BLOCK_UNITS;
    units = units > 0 && (ext.features & EXT_LARGE_BLOCKS) ? units : 1;
    // An offer of 3 units gives 12,288 bytes; the most, 7, gives 28,672, which still fits a u16.
    ext.largest_block = u16(units * CLASSIC_BLOCK);
    return true;
}
