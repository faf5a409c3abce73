/*
 * Turns byte counts, numbers and times into short texts. Each formatter writes into the caller's
 * buffer, assumes a fixed minimum size for it and returns it. Packed DOS dates and local times
 * share one routine for the 12-hour form, and both local-time formatters give an empty text when
 * local_time_of fails.
 */
#include "platform/format.h"

#include <cstdio>
#include <ctime>

char* format_size(char* out, std::uint64_t bytes) {
    if (bytes < 1024) {
        std::snprintf(out, 11, bytes == 1 ? "%lu byte" : "%lu bytes",
                      static_cast<unsigned long>(bytes));
        return out;
    }
    std::uint64_t value = bytes;
    std::uint64_t digit = 0;
    int unit = -1;
    while (value >= 1024 && unit < 4) {
        // The tenth is taken from the remainder before the shift drops it, and is cut, not
        // rounded: 1,536 gives 1 and (512 * 10) >> 10 = 5, so "1.5 KB", while 1,048,575 gives
        // "1023.9 KB".
        digit = ((value & 1023) * 10) >> 10;
        value >>= 10;
        ++unit;
    }
    // value is below 1024 here (below 16,384 petabytes), so the text fits
    // its 10 characters.
    std::snprintf(out, 11, "%hu.%c %cB", static_cast<unsigned short>(value),
                  static_cast<char>('0' + digit), "KMGTP"[unit]);
    return out;
}

char* format_thousands(char* out, u32 value) {
    if (value < 1000) {
        std::snprintf(out, 12, "%lu", static_cast<unsigned long>(value));
    } else {
        // One comma only: 1234567 becomes "1234,567". The largest u32 takes 11 characters, which
        // with the NUL fills the 12 bytes.
        std::snprintf(out, 12, "%lu,%03lu", static_cast<unsigned long>(value / 1000),
                      static_cast<unsigned long>(value % 1000));
    }
    return out;
}

namespace {

char* format_date_fields(char* out, unsigned month, unsigned day, unsigned year, unsigned hour,
                         unsigned minute) {
    // Hours 0 and 12 both show as 12; the A or P tells them apart.
    unsigned hour12 = hour % 12 == 0 ? 12 : hour % 12;
    std::snprintf(out, 17, "%02u/%02u/%02u %2u:%02u%cM", month, day, year % 100u, hour12, minute,
                  hour < 12 ? 'A' : 'P');
    return out;
}

} // namespace

char* format_date(char* out, u16 date, u16 time) {
    // Date 0x279F holds year 19, month 12 and day 31; with time 0x6760 it gives "12/31/99
    // 12:59PM".
    return format_date_fields(out, (date >> 5) & 15u, date & 31u, (date >> 9) + 1980u, time >> 11u,
                              (time >> 5) & 63u);
}

namespace {

// The local time of a time in nanoseconds since 1970 UTC, whole seconds
// towards the past (also before 1970), and the nanoseconds past them.
bool local_time_of(std::int64_t mtime_ns, struct tm* tm, long* nanoseconds) {
    std::time_t seconds = static_cast<std::time_t>(mtime_ns / 1000000000);
    long rest = static_cast<long>(mtime_ns % 1000000000);
    // Division cuts towards zero, so times before 1970 can leave a negative rest: -1 becomes
    // second -1 and 999,999,999 nanoseconds.
    if (rest < 0) {
        --seconds;
        rest += 1000000000;
    }
    *nanoseconds = rest;
    return localtime_r(&seconds, tm) != nullptr;
}

} // namespace

char* format_local_time(char* out, std::int64_t mtime_ns) {
    struct tm tm;
    long nanoseconds;
    if (!local_time_of(mtime_ns, &tm, &nanoseconds)) {
        out[0] = 0;
        return out;
    }
    return format_date_fields(out, unsigned(tm.tm_mon + 1), unsigned(tm.tm_mday),
                              unsigned(tm.tm_year + 1900), unsigned(tm.tm_hour),
                              unsigned(tm.tm_min));
}

char* format_local_iso_time(char* out, std::int64_t mtime_ns, char separator, bool fraction) {
    struct tm tm;
    long nanoseconds;
    if (!local_time_of(mtime_ns, &tm, &nanoseconds)) {
        out[0] = 0;
        return out;
    }
    const int end =
        std::snprintf(out, 30, "%04d-%02d-%02d%c%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, separator, tm.tm_hour, tm.tm_min, tm.tm_sec);
    // With fewer than 20 characters written, at least 11 bytes remain: the dot, nine digits and
    // the NUL.
    if (fraction && end > 0 && end < 20) {
        std::snprintf(out + end, size_t(30 - end), ".%09ld", nanoseconds);
    }
    return out;
}

// Seconds are packed in steps of two: a field of 29 shows as 58.
char* format_iso_time(char* out, u16 date, u16 time, char separator) {
    // Out-of-range fields of a corrupt date still fit the 19 characters.
    std::snprintf(out, 20, "%04u-%02u-%02u%c%02u:%02u:%02u", (date >> 9) + 1980u, (date >> 5) & 15u,
                  date & 31u, separator, time >> 11, (time >> 5) & 63u, (time & 31u) * 2);
    return out;
}
