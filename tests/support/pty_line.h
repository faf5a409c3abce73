#pragma once
// A pseudo-terminal as a serial line for port tests: the program opens the
// terminal by its name, the test talks through the far end.
#include <string>

struct PtyLine {
    int far_end = -1; // closing it hangs the line up
    std::string name;
};

// A new line; far_end is -1 when none could be made.
PtyLine open_pty_line();
