/*
 * Writes sizes, counts and packed DOS dates as text into a buffer the caller supplies, and returns
 * that same pointer so that a call can stand inside a larger expression. The buffers must hold 11,
 * 12, 17 and 20 bytes in the order of the functions below, terminator included.
 */
#include "platform/format.h"

#include <cstdio>

char* format_size(char* out, u32 bytes) {
    if (bytes < 1024) {
        std::snprintf(out, 11, bytes == 1 ? "%lu byte" : "%lu bytes",
                      static_cast<unsigned long>(bytes));
        return out;
    }
    u32 value = bytes;
    u32 digit = 0;
    int unit = -1;
    while (value >= 1024 && unit < 2) {
        // The tenth is cut off, not rounded, and must be taken before the shift drops the
        // remainder: 1536 leaves 512, 5120 >> 10 is 5, and the text is "1.5 KB".
        digit = ((value & 1023) * 10) >> 10;
        value >>= 10;
        ++unit;
    }
    // value is below 1024 here, so the text fits its 10 characters.
    std::snprintf(out, 11, "%hu.%c %cB", static_cast<unsigned short>(value),
                  static_cast<char>('0' + digit), "KMG"[unit]);
    return out;
}

char* format_thousands(char* out, u32 value) {
    if (value < 1000) {
        std::snprintf(out, 12, "%lu", static_cast<unsigned long>(value));
    } else {
        std::snprintf(out, 12, "%lu,%03lu", static_cast<unsigned long>(value / 1000),
                      static_cast<unsigned long>(value % 1000));
    }
    return out;
}

char* format_date(char* out, u16 date, u16 time) {
    unsigned hour = time >> 11;
    // Hours 0 and 12 both show as 12: 00:30 becomes "12:30AM", 13:05 becomes " 1:05PM".
    unsigned hour12 = hour % 12 == 0 ? 12 : hour % 12;
    std::snprintf(out, 17, "%02u/%02u/%02u %2u:%02u%cM", (date >> 5) & 15u, date & 31u,
                  ((date >> 9) + 1980u) % 100u, hour12, (time >> 5) & 63u, hour < 12 ? 'A' : 'P');
    return out;
}

char* format_iso_time(char* out, u16 date, u16 time, char separator) {
    // Out-of-range fields of a corrupt date still fit the 19 characters.
    std::snprintf(out, 20, "%04u-%02u-%02u%c%02u:%02u:%02u", (date >> 9) + 1980u, (date >> 5) & 15u,
                  date & 31u, separator, time >> 11, (time >> 5) & 63u, (time & 31u) * 2);
    return out;
}
