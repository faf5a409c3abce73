#pragma once
// The OEM code page of the wire (CP437) and the host's UTF-8.

// Converts CP437 text to UTF-8: at most out_size - 1 bytes, never half a
// character, always terminated. Returns the length written.
int cp437_to_utf8(const char* oem, char* out, int out_size);

// Converts UTF-8 text to CP437. Returns false, with out holding what was
// converted so far, when a character has no CP437 form or out is too small.
bool utf8_to_cp437(const char* utf8, char* out, int out_size);
