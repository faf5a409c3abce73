/*
 * Turns a failed copy step into one line of text for the user. failure_line looks the step up in
 * side_failure, and falls back on own_failure when that has no words for it. For a failure on this
 * computer it also resolves the DOS path to a host path, and local_reason probes that path with
 * the helper that suits the step. The reason comes from this later probe and not from the copy's
 * own error, so it tells how things stand now and can be empty.
 */
#include "cli/reasons.h"

#include "cli/paths.h"
#include "files/copy.h"
#include "platform/dosfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// What the side could not do, after "the other computer" or "this computer".
const char* side_failure(u8 step) {
    switch (step) {
    case COPY_STEP_OPEN:
    case COPY_STEP_READ:
        return "could not read it";
    case COPY_STEP_COMPARE:
        return "could not read it to compare it";
    case COPY_STEP_CREATE:
    case COPY_STEP_WRITE:
        return "could not write it";
    case COPY_STEP_CREATE_NO_DIRECTORY:
        return "could not write it: its directory is not there";
    case COPY_STEP_CREATE_REFUSED:
        return "could not write it: it refused to write in this directory (a read-only drive, or "
               "a directory it may not change)";
    case COPY_STEP_MAKE_DIRECTORY:
        return "could not make this directory";
    case COPY_STEP_LIST:
        return "cannot open this directory";
    case COPY_STEP_REPLY:
        return "gave a reply that does not answer the request";
    case COPY_STEP_COMPLETE:
        return "could not give it the time and attributes of its source";
    default:
        // Null is the signal to failure_line that the step belongs to neither side; the words then
        // come from own_failure, with no computer named.
        return nullptr;
    }
}

// The failures that are no one side's doing.
const char* own_failure(u8 step) {
    switch (step) {
    case COPY_STEP_NAME:
        return "this name would lead out of its directory";
    case COPY_STEP_PATH_LENGTH:
        return "the path would be longer than 259 characters";
    case COPY_STEP_DIRECTORY_SIZE:
        return "the directory holds more entries than a listing can reach";
    case COPY_STEP_CHANGED:
        return "it changed while it was copied";
    case COPY_STEP_MISMATCH:
        return "it did not match its source after it was copied, twice";
    default:
        return "the copy failed";
    }
}

std::string system_error(int error) {
    return std::strerror(error);
}

// "/home/a" gives "/home", and "/a" gives "/", where cutting at the slash would leave an empty
// path.
std::string parent_of(const std::string& host) {
    std::size_t slash = host.rfind('/');
    return slash == 0 ? "/" : host.substr(0, slash);
}

// Why a file cannot be read: it is missing, not a file, refused, or too
// large for the other computer.
std::string read_reason(const std::string& host) {
    // O_NONBLOCK keeps the open from waiting for a writer when host is a FIFO; the file type is
    // judged afterwards, from fstat.
    int fd = open(host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return system_error(errno);
    }
    struct stat st;
    std::string reason;
    if (fstat(fd, &st) != 0) {
        // The text is taken before close, which may change errno.
        reason = system_error(errno);
    } else if (S_ISDIR(st.st_mode)) {
        // Opening a directory read-only succeeds, so the error is supplied here to give the
        // system's usual wording.
        reason = system_error(EISDIR);
    } else if (!S_ISREG(st.st_mode)) {
        reason = "it is not a regular file";
    } else if (std::uint64_t(st.st_size) > DOS_SIZE_MAX) {
        reason = "it is 4 GiB or larger, more than a DOS file can hold";
    }
    close(fd);
    return reason;
}

// Why a file or directory cannot be made or written where host names.
std::string write_reason(const std::string& host, bool directory) {
    struct stat st;
    // lstat does not follow a symbolic link, so a link whose target is gone still counts as
    // present and goes on to the checks below.
    if (lstat(host.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            return system_error(errno);
        }
        const std::string parent = parent_of(host);
        // Making an entry takes write and search permission on its directory. An empty result
        // means that the probe found no obstacle.
        return access(parent.c_str(), W_OK | X_OK) != 0 ? system_error(errno) : "";
    }
    if (directory) {
        // A directory already there is no obstacle to making it, so it gives no reason.
        return S_ISDIR(st.st_mode) ? "" : "a file of this name is in the way";
    }
    if (S_ISDIR(st.st_mode)) {
        return "a directory of this name is in the way";
    }
    // Writing over a file starts by reading it to compare.
    for (int mode : {R_OK, W_OK}) {
        if (access(host.c_str(), mode) != 0) {
            return system_error(errno);
        }
    }
    return "";
}

// Only a file's owner may set its time.
std::string owner_reason(const std::string& host) {
    struct stat st;
    if (stat(host.c_str(), &st) != 0) {
        return system_error(errno);
    }
    // The superuser may set the time of any file, so ownership matters only to other users.
    return geteuid() != 0 && st.st_uid != geteuid() ? "it belongs to another user" : "";
}

} // namespace

std::string local_reason(u8 step, const std::string& host) {
    switch (step) {
    case COPY_STEP_OPEN:
    case COPY_STEP_COMPARE:
    case COPY_STEP_READ:
        return read_reason(host);
    case COPY_STEP_LIST: {
        DIR* directory = opendir(host.c_str());
        if (!directory) {
            return system_error(errno);
        }
        closedir(directory);
        return "";
    }
    case COPY_STEP_CREATE:
    case COPY_STEP_WRITE:
        return write_reason(host, false);
    case COPY_STEP_MAKE_DIRECTORY:
        return write_reason(host, true);
    case COPY_STEP_COMPLETE:
        return owner_reason(host);
    default:
        // The remaining steps have no access to try again, so the line ends without a system
        // reason.
        return "";
    }
}

std::string failure_line(u8 step, u8 remote, const char* dos_path) {
    const std::string path = remote ? shown_remote(dos_path) : shown_local(dos_path);
    const char* failure = side_failure(step);
    if (!failure) {
        return path + ": " + own_failure(step);
    }
    std::string line = path + ": " + (remote ? "the other computer " : "this computer ") + failure;
    if (!remote) {
        DosTarget target;
        const int found = dos_resolve(dos_path, &target);
        // Only these two results go on to probe target.host; any other is told as a missing file
        // without touching the host path.
        const std::string reason = found == DOS_FOUND || found == DOS_NEW
                                       ? local_reason(step, target.host)
                                       : system_error(ENOENT);
        // With a reason the line reads "PATH: this computer could not read it: REASON"; without
        // one it ends before the last colon.
        if (!reason.empty()) {
            line += ": " + reason;
        }
    }
    return line;
}
