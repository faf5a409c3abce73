#include "cli/paths.h"

#include "cli/front.h"
#include "files/requester.h"
#include "link/frames.h"
#include "link/protocol.h"
#include "platform/bytes.h"

#include "platform/cp437.h"
#include "platform/dosfs.h"
#include "platform/text.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool drive_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The components of what follows a drive, split at separator, into the
// extended form "X:/a/b" and, where CP437 writes every one and the whole
// fits, the DOS form "X:\a\b". False when a component may not be one of
// an extended path; an empty one (a separator doubled or at the end) is
// passed over.
bool both_forms(char drive, const char* rest, char separator, RemotePath& out) {
    std::string named = std::string(1, drive) + ":/";
    std::string dos = std::string(1, drive) + ":\\";
    out.has_dos = true;
    bool first = true;
    for (const char* at = rest; *at;) {
        const char* end = std::strchr(at, separator);
        const std::size_t length = end ? std::size_t(end - at) : std::strlen(at);
        if (length > 0) {
            const std::string component(at, length);
            if (!named_component_valid(component.c_str(), length)) {
                return false;
            }
            char oem[PATH_SIZE] = "";
            if (component.find('\\') != std::string::npos ||
                !utf8_to_cp437(component.c_str(), oem, sizeof oem)) {
                out.has_dos = false;
            }
            named += (first ? "" : "/") + component;
            dos += std::string(first ? "" : "\\") + oem;
            first = false;
        }
        at += length + (end ? 1 : 0);
    }
    if (named.size() >= NAMED_PATH_SIZE) {
        return false;
    }
    copy_bounded(out.named, named.c_str(), NAMED_PATH_SIZE);
    out.has_dos = out.has_dos && dos.size() < PATH_SIZE;
    copy_bounded(out.dos, out.has_dos ? dos.c_str() : "", PATH_SIZE);
    return true;
}

} // namespace

bool remote_path(const char* typed, RemotePath& out, std::string& error) {
    out = RemotePath{};
    const bool drive = drive_letter(typed[0]) && typed[1] == ':';
    const char letter = static_cast<char>(drive ? typed[0] & ~0x20 : 0);
    if (std::strchr(typed, '/')) {
        // After a drive: an extended path, whose names may hold a backslash.
        if (drive) {
            const char* rest = typed + 2;
            if (*rest == '/' || *rest == '\\') {
                ++rest;
            }
            out.has_named = both_forms(letter, rest, '/', out);
            if (!out.has_named) {
                error = std::string("'") + typed +
                        "' is no path of the other computer: each name is 1 to 255 bytes of "
                        "UTF-8 without control characters, and the whole at most 1,023 bytes";
            }
            return out.has_named;
        }
        // What the user most likely meant, on the other computer's drive C:.
        std::string meant = typed[0] == '/' ? "C:" : "";
        for (const char* c = typed; *c; ++c) {
            meant += *c == '/' ? '\\' : *c;
        }
        error = std::string("'") + typed +
                "' is written as a path of this computer; the other computer's paths are "
                "DOS paths, such as " +
                meant;
        return false;
    }
    if (!utf8_to_cp437(typed, out.dos, PATH_SIZE)) {
        error = std::string("'") + typed + "' cannot be written as a DOS path";
        return false;
    }
    out.has_dos = true;
    // The drive list is the same in both forms; any other DOS path names its
    // extended path only through the other computer's listings.
    out.has_named = !typed[0];
    return true;
}

namespace {

struct LimitedPage {
    const char* path;
    u16 start;
    u8 limit;
    u8* payload;
};

i16 request_limited_page(void* context) {
    const LimitedPage& page = *static_cast<const LimitedPage*>(context);
    return request_listing(1, page.payload, page.start, page.path, page.limit);
}

constexpr long LAST_ENTRY = -2;

// What kept the other computer from answering (busy, no link) into
// *trouble; false for such a result.
bool answered(i16 result, i16* trouble) {
    if (result < 0 && result != -ERR_FAILED) {
        *trouble = result;
        return false;
    }
    return true;
}

// The index in the other computer's DOS listing of directory at which name
// (OEM, in either case) stands, LAST_ENTRY for its last entry, or -1. A
// page leaves out what is not shown (hidden entries), so that the index is
// where a page of just the records up to the name says the listing goes
// on, less one.
long dos_index_of(const char* directory, const char* name, i16* trouble) {
    u16 start = 0;
    for (;;) {
        u8 payload[PAYLOAD_BUFFER_SIZE];
        const u16 page_start = start;
        const i16 length = request_remote_page(directory, &start, payload);
        if (!answered(length, trouble) || length < FIRST_LISTING_RECORD) {
            return -1;
        }
        i16 at = FIRST_LISTING_RECORD;
        ListingRecord record;
        for (int position = 1; next_listing_record(payload, length, &at, &record); ++position) {
            if (strcasecmp(record.name, name) != 0) {
                continue;
            }
            LimitedPage up_to{directory, page_start, u8(position), payload};
            const i16 cut = position <= 0xFF
                                ? request_until_taken(request_limited_page, &up_to, nullptr)
                                : i16(-ERR_FAILED);
            if (!answered(cut, trouble) || cut < FIRST_LISTING_RECORD) {
                return -1;
            }
            return get_u16(payload) > 0 ? get_u16(payload) - 1 : LAST_ENTRY;
        }
        if (start == 0) {
            return -1;
        }
    }
}

// The name of the entry at index of the other computer's extended listing
// of directory (or of its last entry); empty when there is none.
std::string named_entry_at(const char* directory, long index, i16* trouble) {
    std::vector<NamedEntry> page(PAYLOAD_BUFFER_SIZE / NAMED_RECORD_FIXED);
    u32 start = index == LAST_ENTRY ? 0 : u32(index);
    std::string last;
    do {
        const i16 n = request_named_page(directory, &start, page.data(), u16(page.size()));
        if (!answered(n, trouble) || n <= 0) {
            return n < 0 ? "" : last;
        }
        if (index != LAST_ENTRY) {
            return page[0].name;
        }
        last = page[n - 1].name;
    } while (start != 0);
    return last;
}

// The extended path of a DOS path of the other computer. Both of its
// listings of a directory give its entries in the same order, so that a
// name of the DOS listing (an alias, maybe) is the real name at the same
// place of the extended one. False when a name is not found, or (with
// *trouble set) when the other computer did not answer.
bool named_of_remote_dos(const char* dos, char* out, i16* trouble) {
    if (!drive_letter(dos[0]) || dos[1] != ':') {
        return false;
    }
    char directory[PATH_SIZE] = {char(dos[0] & ~0x20), ':', '\\', 0};
    char named[NAMED_PATH_SIZE] = {char(dos[0] & ~0x20), ':', '/', 0};
    const char* at = dos + (dos[2] == '\\' ? 3 : 2);
    while (*at) {
        const char* end = std::strchr(at, '\\');
        const std::string name(at, end ? std::size_t(end - at) : std::strlen(at));
        at += name.size() + (end ? 1 : 0);
        if (name.empty()) {
            continue;
        }
        // The two listings are asked apart: an entry made or removed
        // meanwhile moves the others, and the place would give another's
        // name. The place must stand once the name is read.
        long index = -1;
        std::string real;
        for (int tries = 0; tries < 3 && index == -1; ++tries) {
            const long before = dos_index_of(directory, name.c_str(), trouble);
            if (before == -1) {
                return false;
            }
            real = named_entry_at(named, before, trouble);
            if (dos_index_of(directory, name.c_str(), trouble) == before) {
                index = before;
            }
        }
        if (index == -1 || real.empty() || !join_named_path(named, real.c_str())) {
            return false;
        }
        join_path(directory, name.c_str());
    }
    copy_bounded(out, named, NAMED_PATH_SIZE);
    return true;
}

} // namespace

const char* remote_path_in_force(RemotePath& path, const char* typed, std::string& error,
                                 i16* trouble) {
    if (names_in_force()) {
        i16 unanswered = 0;
        if (!path.has_named && path.has_dos &&
            !named_of_remote_dos(path.dos, path.named, &unanswered)) {
            if (unanswered) {
                *trouble = unanswered;
                error = unanswered == -ERR_BUSY ? "the other computer stayed busy"
                                                : "the connection was lost";
                return nullptr;
            }
            // What the other computer does not have goes as written, to
            // be told missing by the request that needs it.
            RemotePath as_written{};
            const bool drive = drive_letter(typed[0]) && typed[1] == ':';
            const char* rest = drive && typed[2] == '\\' ? typed + 3 : typed + 2;
            if (drive && both_forms(char(typed[0] & ~0x20), rest, '\\', as_written)) {
                copy_bounded(path.named, as_written.named, NAMED_PATH_SIZE);
            } else {
                error = std::string("'") + typed + "' names nothing the other computer has";
                return nullptr;
            }
        }
        path.has_named = true;
        return path.named;
    }
    if (path.has_dos) {
        return path.dos;
    }
    error = std::string("'") + typed +
            "' cannot be written as a DOS path, and the other computer takes no other";
    return nullptr;
}

bool local_path_in_force(const char* dos, char out[NAMED_PATH_SIZE]) {
    if (!names_in_force()) {
        copy_bounded(out, dos, PATH_SIZE);
        return true;
    }
    return named_path_from_dos(dos, out, NAMED_PATH_SIZE);
}

bool local_path(const char* typed, bool directory, char out[PATH_SIZE], std::string& error) {
    struct stat st;
    if (stat(typed, &st) != 0) {
        error = std::string(typed) + ": " + std::strerror(errno);
        return false;
    }
    if (directory && !S_ISDIR(st.st_mode)) {
        error = std::string(typed) + ": " + std::strerror(ENOTDIR);
        return false;
    }
    if (dos_path_from_host(typed, out) > 0) {
        return true;
    }
    // On no drive: the directory it is in (or the one named, to receive
    // into) becomes a drive of this copy's own.
    std::string holder = typed;
    if (!S_ISDIR(st.st_mode)) {
        const std::size_t slash = holder.find_last_of('/');
        holder = slash == std::string::npos ? "." : holder.substr(0, slash ? slash : 1);
    } else if (!directory) {
        holder += "/..";
    }
    if (dos_add_own_drive(holder.c_str()) < 0 || dos_path_from_host(typed, out) <= 0) {
        error = std::string(typed) + " cannot be named as a DOS path: every drive letter is taken "
                                     "or the path is longer than 259 characters";
        return false;
    }
    return true;
}

std::string shown_remote(const char* oem) {
    if (dos_named_path(oem)) {
        return oem;
    }
    char utf8[PATH_SIZE * 3];
    cp437_to_utf8(oem, utf8, sizeof utf8);
    return utf8;
}

std::string shown_local(const char* dos) {
    DosTarget target;
    int found = dos_resolve(dos, &target);
    return found == DOS_FOUND || found == DOS_NEW ? target.host : shown_remote(dos);
}
