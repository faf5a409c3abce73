// zoltlink-cli list: the entries of a directory of the other computer,
// fetched page by page, on stdout as the lists show them, in long form or
// as JSON.
#include "cli/list_command.h"

#include "cli/cli_state.h"
#include "cli/commands.h"
#include "cli/front.h"
#include "cli/paths.h"
#include "cli/terminal.h"
#include "files/fs.h"
#include "files/requester.h"
#include "link/engine.h"
#include "link/frames.h"
#include "link/link_state.h"
#include "link/ports.h"
#include "platform/bytes.h"
#include "platform/cp437.h"
#include "platform/dosfs.h"
#include "platform/format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The attribute letters of a record, as DOS's ATTRIB shows them.
std::string attribute_letters(u8 attrib) {
    std::string letters;
    const struct {
        u8 bit;
        char letter;
    } ATTRIBUTES[] = {
        {ATTR_READONLY, 'R'}, {ATTR_HIDDEN, 'H'}, {ATTR_SYSTEM, 'S'}, {ATTR_ARCHIVE, 'A'}};
    for (const auto& a : ATTRIBUTES) {
        if (attrib & a.bit) {
            letters += a.letter;
        }
    }
    return letters;
}

void print_json(const ListingRecord& record, const char* name, bool drive) {
    char time[20];
    std::printf("%s\n  {\"name\": %s, \"size\": %lu, \"time\": %s%s%s, \"attributes\": \"%s\", "
                "\"directory\": %s, \"extended\": %s}",
                cli_state().first_entry ? "" : ",", json_string(name).c_str(),
                static_cast<unsigned long>(record.size), record.date && !drive ? "\"" : "",
                record.date && !drive ? format_iso_time(time, record.date, record.time, 'T')
                                      : "null",
                record.date && !drive ? "\"" : "", attribute_letters(record.attrib).c_str(),
                record.attrib & ATTR_DIRECTORY ? "true" : "false",
                link_state().extension.in_force ? "true" : "false");
}

// A name, its size (or <DIR>) and date, as the lists show them, or in long
// form its exact size, ISO 8601 time and attribute letters.
void print_line(const ListingRecord& record, const char* name, bool drive) {
    char size[12] = "";
    if ((record.attrib & ATTR_DIRECTORY) && !drive) {
        std::strcpy(size, "<DIR>");
    } else if (!drive && cli_state().format == LIST_LONG) {
        std::snprintf(size, sizeof size, "%lu", static_cast<unsigned long>(record.size));
    } else if (!drive) {
        format_size(size, record.size);
    }
    char when[20] = "";
    if (record.date != 0 && !drive) {
        if (cli_state().format == LIST_LONG) {
            format_iso_time(when, record.date, record.time, ' ');
        } else {
            format_date(when, record.date, record.time);
        }
    }
    // The name column counts an escaped control byte as its four columns.
    const int width = terminal_width(record.name);
    char line[256];
    int end = std::snprintf(
        line, sizeof line, "%s%*s  %10s  %-19s  %s", terminal_text(name).c_str(),
        width < 12 ? 12 - width : 0, "", size, when,
        cli_state().format == LIST_LONG ? attribute_letters(record.attrib).c_str() : "");
    end = std::min(end, int(sizeof line) - 1);
    while (end > 0 && line[end - 1] == ' ') {
        --end;
    }
    std::printf("%.*s\n", end, line);
}

// Prints the records of a listing reply of n bytes, parsed within them.
void print_records(const u8* payload, i16 n) {
    i16 at = FIRST_LISTING_RECORD;
    ListingRecord record;
    while (next_listing_record(payload, n, &at, &record)) {
        char name[64];
        cp437_to_utf8(record.name, name, sizeof name);
        const bool drive = std::strlen(record.name) >= 2 && record.name[1] == ':';
        if (cli_state().format == LIST_JSON) {
            print_json(record, name, drive);
        } else {
            print_line(record, name, drive);
        }
        cli_state().first_entry = false;
    }
}

// Every page of the listing; 0, or the failing request's result.
i16 print_listing(const char* path) {
    u16 start = 0;
    cli_state().first_entry = true;
    if (cli_state().format == LIST_JSON) {
        std::printf("[");
    }
    i16 result = 0;
    do {
        // Giving way to the other computer's request, or finding it busy,
        // only delays the page.
        u8 payload[PAYLOAD_BUFFER_SIZE];
        i16 n = request_remote_page(path, &start, payload);
        if (n <= 0) {
            result = n < 0 ? n : i16(-ERR_FAILED);
            break;
        }
        print_records(payload, n);
    } while (start != 0);
    // A listing cut short is still a whole JSON text, and the status says so.
    if (cli_state().format == LIST_JSON) {
        std::printf(cli_state().first_entry ? "]\n" : "\n]\n");
    }
    std::fflush(stdout);
    return result;
}

} // namespace

std::string json_string(const char* utf8) {
    std::string text = "\"";
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(utf8); *c; ++c) {
        if (*c == '"' || *c == '\\') {
            text += '\\';
            text += char(*c);
        } else if (*c < 0x20 || *c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", *c);
            text += escaped;
        } else {
            text += char(*c);
        }
    }
    return text + "\"";
}

int list_command(const CommandLine& line) {
    const char* typed = line.operands.empty() ? "" : line.operands[0];
    char path[PATH_SIZE];
    std::string error;
    if (!remote_path(typed, path, error)) {
        return usage_error(error);
    }
    cli_state().format = line.format;
    start_front();
    int status = EXIT_NO_CONNECTION;
    if (connect_within_wait() == 0) {
        i16 result = print_listing(path);
        status = result == 0 ? EXIT_READY : EXIT_SOME_FAILED;
        const std::string shown = typed[0] ? typed : "the drive list";
        if (result == -ERR_FAILED) {
            std::fprintf(stderr,
                         "zoltlink-cli: %s: the other computer cannot open this directory\n",
                         shown.c_str());
        } else if (result == -ERR_BUSY) {
            std::fprintf(stderr, "zoltlink-cli: the other computer stayed busy\n");
        } else if (result < 0) {
            std::fprintf(stderr, "zoltlink-cli: the connection was lost while listing %s\n",
                         shown.c_str());
            status = EXIT_NO_CONNECTION;
        }
    }
    say_goodbye();
    close_ports();
    return status;
}
