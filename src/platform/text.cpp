#include "platform/text.h"

#include "platform/cp437.h"

void copy_bounded(char* destination, const char* source, int n) {
    int i = 0;
    for (; i < n - 1 && source[i]; ++i) {
        destination[i] = source[i];
    }
    destination[i] = 0;
}

const char* file_name_part(const char* path) {
    // An extended path ("C:/dir/name") is cut at its slashes alone: a real
    // name may hold a backslash or a colon.
    const bool extended = path[0] && path[1] == ':' && path[2] == '/';
    const char* part = path;
    for (const char* p = path; *p; ++p) {
        if (extended ? *p == '/' : *p == '\\' || *p == ':') {
            part = p + 1;
        }
    }
    return part;
}

void copy_oem_to_ansi(char* destination, const char* source, int n) {
    // The screen's character set is UTF-8, where one OEM character may take
    // up to three bytes: convert from a copy, so that source and destination
    // may be the same buffer.
    char oem[520];
    copy_bounded(oem, source, static_cast<int>(sizeof oem));
    cp437_to_utf8(oem, destination, n);
}
