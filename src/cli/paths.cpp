#include "cli/paths.h"

#include "platform/cp437.h"
#include "platform/dosfs.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

bool remote_path(const char* typed, char out[PATH_SIZE], std::string& error) {
    if (std::strchr(typed, '/')) {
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
    if (!utf8_to_cp437(typed, out, PATH_SIZE)) {
        error = std::string("'") + typed + "' cannot be written as a DOS path";
        return false;
    }
    return true;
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
    char utf8[PATH_SIZE * 3];
    cp437_to_utf8(oem, utf8, sizeof utf8);
    return utf8;
}

std::string shown_local(const char* dos) {
    DosTarget target;
    int found = dos_resolve(dos, &target);
    return found == DOS_FOUND || found == DOS_NEW ? target.host : shown_remote(dos);
}
