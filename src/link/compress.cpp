// Payload compression: a greedy single-pass coder with one hash probe per
// position, writing sequences of the LZ4 block layout; and its decoder.
#include "link/compress.h"

#include "link/frames.h"
#include "link/link_state.h"

#include <cassert>
#include <cstring>

constexpr u16 MIN_COMPRESSED_PAYLOAD = 64;
constexpr u8 BACKOFF_PAYLOADS = 7;
constexpr u16 HASH_ENTRIES = 1024;
constexpr u32 MIN_MATCH = 4;

u8 prepare_payload(const u8* payload, u16 n) {
    assert(n <= LARGE_PAYLOAD);
    link_state().send_pointer = payload;
    link_state().send_length = n;
    if (n < MIN_COMPRESSED_PAYLOAD) {
        return 0;
    }
    if (link_state().compress_backoff > 0) {
        link_state().compress_backoff--;
        return 0;
    }
    u16 k = compress_block(payload, n, link_state().compressed_payload + 2);
    if (k == 0 || k + 2 >= n) {
        link_state().compress_backoff = BACKOFF_PAYLOADS;
        return 0;
    }
    link_state().compressed_payload[0] = u8(n);
    link_state().compressed_payload[1] = u8(n >> 8);
    link_state().send_pointer = link_state().compressed_payload;
    link_state().send_length = u16(k + 2);
    return FRAME_COMPRESSED;
}

static u16 position_hash(const u8* s) {
    u16 w0 = u16(s[0] | s[1] << 8);
    u16 w1 = u16(s[2] | s[3] << 8);
    u16 x = u16(u16(w0 * 5) ^ u16(w1 * 41));
    x ^= x >> 6;
    return x & (HASH_ENTRIES - 1);
}

static u8* put_length(u8* out, u32 v) {
    while (v >= 255) {
        *out++ = 255;
        v -= 255;
    }
    *out++ = u8(v);
    return out;
}

struct BlockWriter {
    u8* start;
    u8* out;
    u16 n; // plain length: the block must stay clear of it
};

// One sequence: L literals, then a match of m bytes at offset back, or no
// match when m is 0. False when the block would come too close to n bytes.
static bool emit_sequence(BlockWriter& w, const u8* literals, u32 L, u32 m, u16 offset) {
    u32 written = u32(w.out - w.start);
    if (written + L + (m + L) / 255 + 6 >= w.n) {
        return false;
    }
    u8* token = w.out++;
    *token = u8((L < 15 ? L : 15) << 4);
    if (L >= 15) {
        w.out = put_length(w.out, L - 15);
    }
    std::memcpy(w.out, literals, L);
    w.out += L;
    if (m == 0) {
        return true;
    }
    *token |= u8(m - MIN_MATCH < 15 ? m - MIN_MATCH : 15);
    *w.out++ = u8(offset);
    *w.out++ = u8(offset >> 8);
    if (m - MIN_MATCH >= 15) {
        w.out = put_length(w.out, m - MIN_MATCH - 15);
    }
    return true;
}

u16 compress_block(const u8* src, u16 n, u8* dst) {
    // The last position of each hash; 0 for none yet.
    u16 hash_table[HASH_ENTRIES] = {};
    BlockWriter w = {dst, dst, n};
    u32 p = 0;
    u32 a = 0;
    while (p + 4 < n) {
        u16 i = position_hash(src + p);
        u32 r = hash_table[i];
        hash_table[i] = u16(p);
        if (p > r && std::memcmp(src + r, src + p, MIN_MATCH) == 0) {
            u32 m = MIN_MATCH;
            while (p + m < n && src[r + m] == src[p + m]) {
                m++;
            }
            if (!emit_sequence(w, src + a, p - a, m, u16(p - r))) {
                return 0;
            }
            p += m;
            a = p;
        } else {
            p++;
        }
    }
    if (!emit_sequence(w, src + a, n - a, 0, 0)) {
        return 0;
    }
    return u16(w.out - w.start);
}

// Adds 255-continued length bytes to v; false when the block ends first.
static bool read_length(const u8*& in, const u8* end, u32& v) {
    for (;;) {
        if (in == end) {
            return false;
        }
        u8 b = *in++;
        v += b;
        if (b != 255) {
            return true;
        }
    }
}

u16 decompress_block(const u8* block, u16 size, u8* dst, u16 capacity) {
    const u8* in = block;
    const u8* end = block + size;
    u32 out = 0;
    for (;;) {
        // An empty block, or one that stops right after a match, lacks its
        // last sequence.
        if (in == end) {
            return 0;
        }
        u8 token = *in++;
        u32 L = token >> 4;
        if (L == 15 && !read_length(in, end, L)) {
            return 0;
        }
        if (L > capacity - out || L > u32(end - in)) {
            return 0;
        }
        std::memcpy(dst + out, in, L);
        in += L;
        out += L;
        if (in == end) {
            return u16(out);
        }
        if (end - in < 2) {
            return 0;
        }
        u32 offset = u32(in[0] | in[1] << 8);
        in += 2;
        u32 m = token & 15;
        if (m == 15 && !read_length(in, end, m)) {
            return 0;
        }
        m += MIN_MATCH;
        if (m > capacity - out || offset > out || offset == 0) {
            return 0;
        }
        // Byte by byte: a match may overlap the bytes it produces.
        for (u32 k = 0; k < m; k++, out++) {
            dst[out] = dst[out - offset];
        }
    }
}
