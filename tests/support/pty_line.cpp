/*
 * Opens a pseudo-terminal pair and keeps only the far end, returning the near end's name for the
 * program to open.
 */
#include "support/pty_line.h"

#include <pty.h>
#include <unistd.h>

PtyLine open_pty_line() {
    PtyLine line;
    int near_end = -1;
    char name[256];
    if (openpty(&line.far_end, &near_end, name, nullptr, nullptr) != 0) {
        line.far_end = -1;
        return line;
    }
    close(near_end);
    line.name = name;
    return line;
}
