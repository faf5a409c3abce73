// zoltlink-cli list: one line per entry of a directory of the other
// computer, fetched page by page.
#include "shell/cli/list_command.h"

#include "files/fs.h"
#include "files/requester.h"
#include "files/service.h"
#include "link/engine.h"
#include "link/frames.h"
#include "link/ports.h"
#include "panes/format.h"
#include "panes/pane.h"
#include "platform/bytes.h"
#include "platform/cp437.h"
#include "shell/cli/front.h"
#include "shell/cli/terminal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Prints the records of a listing reply of n bytes, parsed within them.
void print_records(i16 n) {
    for (int at = 2; at + 10 <= n;) {
        const u8* record = payload_buffer + at;
        const char* name = reinterpret_cast<const char*>(record + 9);
        int length = int(strnlen(name, size_t(n - at - 9)));
        if (at + 10 + length > n) {
            return;
        }
        char utf8[64];
        cp437_to_utf8(name, utf8, sizeof utf8);
        std::string shown = terminal_text(utf8);
        int width = terminal_width(name);
        bool drive = length >= 2 && name[1] == ':';
        u16 date = get_u16(record + 3);
        char size[12] = "";
        if ((record[0] & ATTR_DIRECTORY) && !drive) {
            std::strcpy(size, "<DIR>");
        } else if (!drive) {
            format_size(size, get_u32(record + 5));
        }
        char when[20] = "";
        if (date != 0 && !drive) {
            format_date(when, date, get_u16(record + 1));
        }
        // Each OEM character is one character on the terminal too.
        char line[256];
        int end = std::snprintf(line, sizeof line, "%s%*s  %10s  %s", shown.c_str(),
                                width < 12 ? 12 - width : 0, "", size, when);
        end = std::min(end, int(sizeof line) - 1);
        while (end > 0 && line[end - 1] == ' ') {
            --end;
        }
        std::printf("%.*s\n", end, line);
        at += 10 + length;
    }
}

// Every page of the listing; 0, or the failing request's result.
i16 print_listing(const char* path) {
    u16 start = 0;
    do {
        i16 n = -ERR_BUSY;
        // Giving way to the other computer's request, or finding it busy,
        // only delays the page.
        for (int tries = 0; tries < 100 && n == -ERR_BUSY && !front_quitting(); ++tries) {
            ++busy_depth;
            n = request_listing(1, start, path, 0);
            --busy_depth;
            if (n == -ERR_BUSY) {
                serve_while_exchanging();
            }
        }
        if (n < 2) {
            return n < 0 ? n : i16(-ERR_FAILED);
        }
        start = get_u16(payload_buffer);
        print_records(n);
    } while (start != 0);
    std::fflush(stdout);
    return 0;
}

} // namespace

int list_command(int argc, char** argv) {
    char path[PATH_SIZE];
    if (argc != 1) {
        std::fprintf(stderr, "zoltlink-cli: list takes one directory of the other computer\n");
        return 2;
    }
    if (!utf8_to_cp437(argv[0], path, sizeof path)) {
        std::fprintf(stderr, "zoltlink-cli: %s cannot be written as a DOS path\n", argv[0]);
        return 2;
    }
    start_front();
    int status = 1;
    if (connect_within_wait() == 0) {
        i16 result = print_listing(path);
        if (result == 0) {
            status = 0;
        } else if (result == -ERR_FAILED) {
            std::fprintf(stderr, "zoltlink-cli: the other computer cannot read %s\n", argv[0]);
        } else if (result == -ERR_BUSY) {
            std::fprintf(stderr, "zoltlink-cli: the other computer stayed busy\n");
        } else {
            std::fprintf(stderr, "zoltlink-cli: the connection was lost while listing %s\n",
                         argv[0]);
        }
    }
    say_goodbye();
    close_ports();
    return status;
}
