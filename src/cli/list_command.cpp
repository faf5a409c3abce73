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
#include "files/names.h"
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
#include <vector>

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
                "\"directory\": %s, \"extended\": %s, \"real_name\": false}",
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

// A real name as printed; a drive ("C:") as the DOS listing names it ("C:\\"),
// which either form of path takes.
std::string shown_name(const NamedEntry& entry, bool drive) {
    return drive ? std::string(entry.name) + "\\" : std::string(entry.name);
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

// A real name's entry as print_json and print_line show a DOS one, its time
// in local time to the second; a drive as the DOS listing names it.
void print_named_json(const NamedEntry& entry, bool drive) {
    char time[32];
    const bool timed = entry.mtime_ns != 0 && !drive;
    std::printf(
        "%s\n  {\"name\": %s, \"size\": %llu, \"time\": %s%s%s, \"attributes\": \"%s\", "
        "\"directory\": %s, \"extended\": true, \"real_name\": true}",
        cli_state().first_entry ? "" : ",", json_string(shown_name(entry, drive).c_str()).c_str(),
        static_cast<unsigned long long>(entry.size), timed ? "\"" : "",
        timed ? format_local_iso_time(time, entry.mtime_ns, 'T', false) : "null", timed ? "\"" : "",
        attribute_letters(entry.attrib).c_str(), entry.attrib & ATTR_DIRECTORY ? "true" : "false");
}

void print_named_line(const NamedEntry& entry, bool drive) {
    char size[24] = "";
    const bool long_form = cli_state().format == LIST_LONG;
    if ((entry.attrib & ATTR_DIRECTORY) && !drive) {
        std::strcpy(size, "<DIR>");
    } else if (!drive && long_form) {
        std::snprintf(size, sizeof size, "%llu", static_cast<unsigned long long>(entry.size));
    } else if (!drive) {
        format_size(size, entry.size);
    }
    char when[32] = "";
    if (entry.mtime_ns != 0 && !drive) {
        if (long_form) {
            format_local_iso_time(when, entry.mtime_ns, ' ', false);
        } else {
            format_local_time(when, entry.mtime_ns);
        }
    }
    const std::string name = shown_name(entry, drive);
    const int width = terminal_width_utf8(name.c_str());
    std::string line = terminal_text(name.c_str()) + std::string(width < 12 ? 12 - width : 0, ' ');
    char columns[64];
    std::snprintf(columns, sizeof columns, "  %10s  %-19s  %s", size, when,
                  long_form ? attribute_letters(entry.attrib).c_str() : "");
    line += columns;
    while (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    std::printf("%s\n", line.c_str());
}

// Every page of a listing with real names; 0, or the failing request's result.
i16 print_named_listing(const char* path) {
    u32 start = 0;
    std::vector<NamedEntry> page(PAYLOAD_BUFFER_SIZE / NAMED_RECORD_FIXED);
    i16 result = 0;
    do {
        const i16 n = request_named_page(path, &start, page.data(), u16(page.size()));
        if (n < 0) {
            result = n;
            break;
        }
        for (int i = 0; i < n; ++i) {
            // The drive list's entries are drives, whatever their names.
            if (cli_state().format == LIST_JSON) {
                print_named_json(page[i], !path[0]);
            } else {
                print_named_line(page[i], !path[0]);
            }
            cli_state().first_entry = false;
        }
    } while (start != 0);
    return result;
}

// Every page of the listing; 0, or the failing request's result.
i16 print_listing(const char* path) {
    u16 start = 0;
    cli_state().first_entry = true;
    if (cli_state().format == LIST_JSON) {
        std::printf("[");
    }
    i16 result = 0;
    if (names_in_force()) {
        result = print_named_listing(path);
    } else {
        do {
            // Giving way to the other computer's request, or finding it
            // busy, only delays the page.
            u8 payload[PAYLOAD_BUFFER_SIZE];
            i16 n = request_remote_page(path, &start, payload);
            if (n <= 0) {
                result = n < 0 ? n : i16(-ERR_FAILED);
                break;
            }
            print_records(payload, n);
        } while (start != 0);
    }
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
    RemotePath typed_path;
    std::string error;
    if (!remote_path(typed, typed_path, error)) {
        return usage_error(error);
    }
    cli_state().format = line.format;
    start_front();
    int status = EXIT_NO_CONNECTION;
    if (connect_within_wait() == 0) {
        // Which form the path takes is known once connected.
        i16 trouble = 0;
        const char* path = remote_path_in_force(typed_path, typed, error, &trouble);
        const i16 result = path ? print_listing(path) : trouble ? trouble : i16(-ERR_FAILED);
        status = result == 0 ? EXIT_READY : EXIT_SOME_FAILED;
        const std::string shown = typed[0] ? typed : "the drive list";
        if (!path && !trouble) {
            std::fprintf(stderr, "zoltlink-cli: %s\n", terminal_text(error.c_str()).c_str());
        } else if (result == -ERR_FAILED) {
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
