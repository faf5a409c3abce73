/*
 * Writes control bytes as visible escapes and counts the columns the escaped text takes, so that a
 * caller can line up names by the width they have once printed.
 */
#include "cli/terminal.h"

#include <cstdio>

namespace {

bool is_control(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

} // namespace

std::string terminal_text(const char* text) {
    std::string shown;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (is_control(*p)) {
            // Room for four characters and the ending null: 0x1B becomes \x1B.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", *p);
            shown += escaped;
        } else {
            shown += char(*p);
        }
    }
    return shown;
}

int terminal_width_utf8(const char* text) {
    int width = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        // A continuation byte goes with the character it continues.
        if ((*p & 0xC0) != 0x80) {
            // The bytes C3 A9 count as one column, a 0x1B as four.
            width += is_control(*p) ? 4 : 1;
        }
    }
    return width;
}

int terminal_width(const char* text) {
    int width = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        width += is_control(*p) ? 4 : 1;
    }
    return width;
}
