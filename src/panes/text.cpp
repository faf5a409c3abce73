/*
 * Bounded copying and path splitting for terminated texts.
 */
#include "panes/pane.h"

#include <cstring>

// n counts the terminator, so it must be at least 1.
void copy_bounded(char* destination, const char* source, int n) {
    int i = 0;
    for (; i < n - 1 && source[i]; ++i) {
        destination[i] = source[i];
    }
    destination[i] = 0;
}

const char* file_name_part(const char* path) {
    const char* part = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '\\' || *p == ':') {
            // C:\DIR\A.TXT yields A.TXT.
            part = p + 1;
        }
    }
    return part;
}
