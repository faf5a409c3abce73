/*
 * Writes messages to standard error, plain or with a level before each line, and sends state
 * datagrams to a service manager. start_journal settles the form and keeps it in a flag that say
 * reads, so it must run before the first line that needs a prefix. notify_service_manager does not
 * use the flag and looks up its socket at each call.
 */
#include "cli/journal.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

bool prefixed = false;

} // namespace

void start_journal() {
    const bool managed = std::getenv("JOURNAL_STREAM") || std::getenv("NOTIFY_SOCKET");
    prefixed = managed && !isatty(STDERR_FILENO);
}

bool journal_lines() {
    return prefixed;
}

// Text beyond 2047 bytes is cut. With prefixes, "a\rb" at level 6 becomes the two lines "<6>a" and
// "<6>b", the last one ended here if the text does not end it.
void say(LogLevel level, const char* format, ...) {
    char text[2048];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (!prefixed) {
        std::fputs(text, stderr);
        return;
    }
    // The journal takes each line as one entry: every line carries the
    // level, and a carriage return would hide what it overwrote.
    std::string lines;
    bool at_start = true;
    for (const char* p = text; *p; ++p) {
        if (at_start) {
            lines += '<';
            lines += char('0' + level);
            lines += '>';
            at_start = false;
        }
        const char c = *p == '\r' ? '\n' : *p;
        lines += c;
        at_start = c == '\n';
    }
    if (!at_start) {
        lines += '\n';
    }
    std::fputs(lines.c_str(), stderr);
}

bool notify_service_manager(const char* state) {
    const char* name = std::getenv("NOTIFY_SOCKET");
    if (!name || (name[0] != '/' && name[0] != '@') || name[1] == 0) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t length = std::strlen(name);
    // A name that fills sun_path exactly is accepted without an ending NUL, since the size given
    // to sendto marks its end.
    if (length > sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, name, length);
    if (name[0] == '@') {
        // An abstract name: a leading NUL, and its length says where it ends.
        address.sun_path[0] = 0;
    }
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const socklen_t size = socklen_t(offsetof(sockaddr_un, sun_path) + length);
    const ssize_t sent = sendto(fd, state, std::strlen(state), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&address), size);
    close(fd);
    return sent == ssize_t(std::strlen(state));
}
