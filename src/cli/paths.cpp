#include "cli/paths.h"

#include "cli/front.h"
#include "files/service.h"
#include "link/protocol.h"

#include "platform/cp437.h"
#include "platform/dosfs.h"
#include "platform/text.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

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
    // extended path only as the other computer walks it.
    out.has_named = !typed[0];
    return true;
}

namespace {

struct PathLookup {
    const char* dos;
    char* named;
};

i16 look_up_named_path(void* context) {
    const PathLookup& lookup = *static_cast<const PathLookup*>(context);
    return request_named_path_of(1, lookup.dos, lookup.named);
}

// The extended path of a DOS path of the other computer into named, as the
// other computer walks it: XPATH_THERE or XPATH_NEW, or minus an error
// code. One whose last name it cannot name (hidden, not UTF-8, none DOS
// makes) is named below its directory with that name as typed, where the
// request that needs it finds nothing.
i16 named_of_remote_dos(const char* dos, char* named) {
    PathLookup lookup{dos, named};
    const i16 found = request_until_taken(look_up_named_path, &lookup);
    char directory[PATH_SIZE];
    copy_bounded(directory, dos, sizeof directory);
    if (found != -ERR_FAILED || parent_path(directory) == 0) {
        return found;
    }
    lookup.dos = directory;
    const i16 parent = request_until_taken(look_up_named_path, &lookup);
    if (parent != XPATH_THERE) {
        return parent < 0 ? parent : i16(-ERR_FAILED);
    }
    char name[PATH_SIZE * 3];
    cp437_to_utf8(file_name_part(dos), name, sizeof name);
    return named_component_valid(name, std::strlen(name)) && join_named_path(named, name)
               ? i16(XPATH_NEW)
               : i16(-ERR_FAILED);
}

} // namespace

const char* remote_path_in_force(RemotePath& path, const char* typed, std::string& error,
                                 i16* trouble) {
    if (names_in_force()) {
        // The other computer walks the DOS path itself, aliases and all, in
        // one request: a name it does not have yet comes back as typed
        // below the directory that has it.
        const i16 found = !path.has_named && path.has_dos
                              ? named_of_remote_dos(path.dos, path.named)
                              : i16(XPATH_THERE);
        if (found < 0 && found != -ERR_FAILED) {
            *trouble = found;
            error =
                found == -ERR_BUSY ? "the other computer stayed busy" : "the connection was lost";
            return nullptr;
        }
        if (found < 0) {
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
