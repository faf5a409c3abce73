#pragma once
// serve under a service manager: its lines carry the level that the
// journal reads (sd-daemon(3)'s "<6>" prefixes), and the service manager
// hears when it is ready and when it stops (the sd_notify datagrams,
// without libsystemd).
#include <cstdarg>

enum LogLevel : int {
    LOG_LEVEL_ERROR = 3,
    LOG_LEVEL_WARNING = 4,
    LOG_LEVEL_INFO = 6,
};

// Turns the level prefixes on when standard error is no terminal and a
// service manager started the program ($JOURNAL_STREAM or $NOTIFY_SOCKET
// set); a pipe that a person or a script reads keeps plain lines.
void start_journal();
// True once start_journal has turned the prefixes on.
bool journal_lines();
// Prints the text (printf's format) on standard error, each of its lines
// with the level's prefix when journal_lines().
[[gnu::format(printf, 2, 3)]] void say(LogLevel level, const char* format, ...);
// Sends state ("READY=1", "STOPPING=1", "STATUS=...") to the socket that
// $NOTIFY_SOCKET names (a path, or an abstract name after '@'); false
// when there is none or it could not be sent.
bool notify_service_manager(const char* state);
