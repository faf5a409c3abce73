#pragma once
// Texts of sizes, numbers and dates as the lists and the status line show them.
#include "platform/types.h"

char* format_size(char* out, u32 bytes); // at most 10 characters
char* format_thousands(char* out, u32 value);
char* format_date(char* out, u16 date, u16 time); // "12/31/99 12:59PM"
// The packed DOS date and time in ISO 8601, the date and the time joined by
// separator: "1999-12-31T12:59:58", at most 19 characters.
char* format_iso_time(char* out, u16 date, u16 time, char separator);
