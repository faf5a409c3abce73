#pragma once
// Text on its way to the terminal. Names come from the other computer, and
// a control byte in one could move the cursor, retitle, clear or recolour
// the user's terminal: every byte below 0x20 and 0x7F is written as \xNN.
#include <string>

std::string terminal_text(const char* text);
// The columns an OEM name takes once escaped: one a character, four for a
// control byte.
int terminal_width(const char* text);
// The same for a UTF-8 name: one column a character.
int terminal_width_utf8(const char* text);
