#pragma once
// Texts of sizes, numbers and dates as the lists and the status line show them.
#include "platform/types.h"

#include <cstdint>

// At most 10 characters; a real name's size may pass 4 GiB.
char* format_size(char* out, std::uint64_t bytes);
char* format_thousands(char* out, u32 value);
char* format_date(char* out, u16 date, u16 time); // "12/31/99 12:59PM"
// A time in nanoseconds since 1970 UTC in the same form, in local time;
// empty when the system cannot tell it.
char* format_local_time(char* out, std::int64_t mtime_ns);
// The same in ISO 8601 as format_iso_time, to the second or with the
// nanoseconds ("1999-12-31T12:59:58.123456789"): at most 29 characters.
char* format_local_iso_time(char* out, std::int64_t mtime_ns, char separator, bool fraction);
// The packed DOS date and time in ISO 8601, the date and the time joined by
// separator: "1999-12-31T12:59:58", at most 19 characters.
char* format_iso_time(char* out, u16 date, u16 time, char separator);
