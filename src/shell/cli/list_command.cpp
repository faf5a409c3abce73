// zoltlink-cli list: one line per entry of a directory of the other
// computer, fetched page by page.
#include "shell/cli/list_command.h"

#include "files/fs.h"
#include "files/requester.h"
#include "link/engine.h"
#include "link/frames.h"
#include "link/ports.h"
#include "platform/bytes.h"
#include "platform/cp437.h"
#include "platform/dosfs.h"
#include "platform/format.h"
#include "shell/cli/front.h"
#include "shell/cli/terminal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Prints the records of a listing reply of n bytes, parsed within them.
void print_records(i16 n) {
    i16 at = FIRST_LISTING_RECORD;
    ListingRecord record;
    while (next_listing_record(payload_buffer, n, &at, &record)) {
        const char* name = record.name;
        int length = int(std::strlen(name));
        char utf8[64];
        cp437_to_utf8(name, utf8, sizeof utf8);
        std::string shown = terminal_text(utf8);
        int width = terminal_width(name);
        bool drive = length >= 2 && name[1] == ':';
        char size[12] = "";
        if ((record.attrib & ATTR_DIRECTORY) && !drive) {
            std::strcpy(size, "<DIR>");
        } else if (!drive) {
            format_size(size, record.size);
        }
        char when[20] = "";
        if (record.date != 0 && !drive) {
            format_date(when, record.date, record.time);
        }
        // The name column counts an escaped control byte as its four columns.
        char line[256];
        int end = std::snprintf(line, sizeof line, "%s%*s  %10s  %s", shown.c_str(),
                                width < 12 ? 12 - width : 0, "", size, when);
        end = std::min(end, int(sizeof line) - 1);
        while (end > 0 && line[end - 1] == ' ') {
            --end;
        }
        std::printf("%.*s\n", end, line);
    }
}

struct Page {
    const char* path;
    u16 start;
};

i16 request_page(void* context) {
    const Page& page = *static_cast<const Page*>(context);
    return request_listing(1, page.start, page.path, 0);
}

// Every page of the listing; 0, or the failing request's result.
i16 print_listing(const char* path) {
    Page page{path, 0};
    do {
        // Giving way to the other computer's request, or finding it busy,
        // only delays the page.
        i16 n = request_until_taken(request_page, &page);
        if (n < FIRST_LISTING_RECORD) {
            return n < 0 ? n : i16(-ERR_FAILED);
        }
        page.start = get_u16(payload_buffer);
        print_records(n);
    } while (page.start != 0);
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
    int connection = connect_within_wait();
    int status = connection == CONNECT_NO_PORT ? 3 : 1;
    if (connection == 0) {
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
