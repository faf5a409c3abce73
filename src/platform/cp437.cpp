/*
 * Converts zero-terminated text between CP437 bytes and UTF-8 through one table of the upper 128
 * characters. Going out, each byte indexes the table and the code point is encoded; coming back,
 * each sequence is decoded and the table searched for its position. Both directions write whole
 * characters only and stop at the first that does not fit. The caller's buffer needs room for at
 * least the terminator.
 */
#include "platform/cp437.h"

#include "platform/types.h"

namespace {

// The characters of bytes 0x80 to 0xFF; below 0x80 the page is ASCII.
constexpr u16 upper_half[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Three bytes are the most written, so c must lie below 0x10000, which every table entry does.
// 0x2591 becomes E2 96 91.
int encode_utf8(u32 c, char* out) {
    if (c < 0x80) {
        out[0] = char(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = char(0xC0 | (c >> 6));
        out[1] = char(0x80 | (c & 0x3F));
        return 2;
    }
    out[0] = char(0xE0 | (c >> 12));
    out[1] = char(0x80 | ((c >> 6) & 0x3F));
    out[2] = char(0x80 | (c & 0x3F));
    return 3;
}

// Decodes one character at s; 0 bytes when the sequence is malformed,
// overlong or a surrogate.
int decode_utf8(const unsigned char* s, u32* c) {
    int length;
    u32 value;
    if (s[0] < 0x80) {
        *c = s[0];
        return 1;
    } else if ((s[0] & 0xE0) == 0xC0) {
        length = 2;
        value = s[0] & 0x1F;
    } else if ((s[0] & 0xF0) == 0xE0) {
        length = 3;
        value = s[0] & 0x0F;
    } else if ((s[0] & 0xF8) == 0xF0) {
        length = 4;
        value = s[0] & 0x07;
    } else {
        return 0;
    }
    for (int i = 1; i < length; ++i) {
        // The terminating zero fails this test too, so a sequence cut short by the end of the
        // string is never read past it.
        if ((s[i] & 0xC0) != 0x80) {
            return 0;
        }
        value = (value << 6) | (s[i] & 0x3F);
    }
    constexpr u32 smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    // The table is indexed by length, 2 to 4 here. C1 81 decodes to 0x41, below 0x80, and is
    // refused.
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    *c = value;
    return length;
}

// The position in the table gives the byte: 0x00E9 is at index 2, so it returns 0x82. -1 means the
// page lacks the character.
int oem_byte(u32 c) {
    if (c < 0x80) {
        return int(c);
    }
    for (int i = 0; i < 128; ++i) {
        if (upper_half[i] == c) {
            return 0x80 + i;
        }
    }
    return -1;
}

} // namespace

int cp437_to_utf8(const char* oem, char* out, int out_size) {
    int n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(oem); *p; ++p) {
        char bytes[3];
        int length = encode_utf8(*p < 0x80 ? *p : upper_half[*p - 0x80], bytes);
        // One byte stays free for the terminator. With out_size 4 and two bytes written, a
        // three-byte character ends the loop.
        if (n + length > out_size - 1) {
            break;
        }
        for (int i = 0; i < length; ++i) {
            out[n++] = bytes[i];
        }
    }
    out[n] = 0;
    return n;
}

bool utf8_to_cp437(const char* utf8, char* out, int out_size) {
    int n = 0;
    bool whole = true;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8); *p;) {
        u32 c;
        int length = decode_utf8(p, &c);
        // c is unset when decoding fails, so length is tested first.
        int byte = length ? oem_byte(c) : -1;
        if (byte < 0 || n >= out_size - 1) {
            whole = false;
            break;
        }
        out[n++] = char(byte);
        p += length;
    }
    out[n] = 0;
    return whole;
}
