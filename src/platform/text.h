#pragma once
// Bounded texts, the name part of a DOS path, and OEM text for the screen.

// Copies at most n - 1 characters and always terminates.
void copy_bounded(char* destination, const char* source, int n);
// What follows the last backslash or colon of a DOS path, or the last
// slash of an extended path.
const char* file_name_part(const char* path);
// OEM (CP437) text as the screen shows it (UTF-8), at most n bytes with the
// terminator; source and destination may be the same buffer.
void copy_oem_to_ansi(char* destination, const char* source, int n);
