#pragma once
// The headless front: the program's start, main loop and end without a
// window. Standard output holds only what a command was asked for; the
// status line, progress, questions and reports go to standard error.
#include "files/names.h"
#include "platform/types.h"

#include <string>

enum Verbosity : u8 {
    VERBOSITY_QUIET,   // errors and the report only
    VERBOSITY_NORMAL,  // and each change of the status line, and progress
    VERBOSITY_VERBOSE, // and each request between the computers with its result
};

struct FrontOptions {
    const char* port; // --port: a device, or COMn; null for the settings' ports
    int wait_seconds; // --wait: how long list, send, receive and ping wait to connect
    Verbosity verbosity;
    bool classic;        // --classic: the extended link is not offered
    bool allow_any_user; // --allow-any-user: any user of this computer may be a socket's peer
    bool dos_names;      // --dos-names: the extended link without its names
};

// Maps the drives of the settings, each one left out told on stderr; a
// command that maps its own drives first is left with them. The number of
// drives mapped.
int map_settings_drives();
// Maps the drives given on the command line ("C=DIR") in place of the
// settings'; the number mapped.
int map_given_drives(const char* const* given, int count);
// Tells on stderr what each drive gives the other computer (not with
// --quiet), and warns of a read-only drive it can change through another.
void report_shares();
// The port that --port names: a device's bare name ("ttyUSB0") is the
// device of /dev; a path or a socket is as given.
std::string port_path(const char* port);
// Takes --port (a device or socket shown as COM1, or COMn) or else the
// settings' "Port" as the port choice, and --allow-any-user.
void apply_port_option();
// Reads the settings, opens the ports and starts the link.
void start_front();
// A message on the status line: printed as the next line of the status.
void set_status_message(const char* text);
// One pass of the main loop: window events, the idle step, a short sleep.
void run_front_pass();
// True once SIGINT or SIGTERM has arrived.
bool front_quitting();
// Serves the other computer until SIGINT or SIGTERM, then says goodbye and
// closes the ports.
void serve_until_quit();
// After giving way, serves the other computer until the link has been quiet
// for more than 9 ticks, as the idle step does before it asks again.
void serve_while_exchanging();
constexpr int CONNECT_NO_PORT = -2;
// Runs the loop until the link is connected: 0, -1 after --wait seconds or
// a signal, or CONNECT_NO_PORT at once when no port could be opened.
int connect_within_wait();
// Why connect_within_wait gave up: "no connection within 1 second".
std::string no_connection_text(int wait_seconds);
// Runs request(context), a request to the other computer, until it is
// taken: after a busy answer, or giving way, the other computer is served
// until the link has been quiet, up to 100 times. Counts the busy answers
// in *busy_answers when given. The request's last result.
i16 request_until_taken(i16 (*request)(void* context), void* context, int* busy_answers = nullptr);
// The page of the other computer's listing of path from *start on, once
// taken, into payload (PAYLOAD_BUFFER_SIZE bytes): its length, with *start moved to where the
// listing goes on (0 at its end); 0 for a reply that is no listing or a listing that does not go
// forward, which would be asked for forever; or the request's negative
// result.
i16 request_remote_page(const char* path, u16* start, u8* payload);
// The same for an extended listing while real names are in force: the
// page's records, at most room, into out; how many, with *start moved as
// above; -ERR_FAILED for a reply that is no listing or does not go
// forward, or the request's negative result.
i16 request_named_page(const char* path, u32* start, NamedEntry* out, u16 room);
