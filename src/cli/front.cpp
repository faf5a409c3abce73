/*
 * Runs the main loop of the command line program without a window and puts its status on standard
 * error. start_front installs the hooks, maps the drives and opens the link; from then on
 * run_front_pass moves the link forward, called by the loops that serve, connect or repeat a
 * request. Link changes come in through the hooks and become a status text in the shared CliState,
 * which dispatch_pending prints. A signal just sets a flag there, and the loops test it between
 * passes.
 */
#include "cli/front.h"
#include "cli/cli_state.h"
#include "cli/journal.h"
#include "cli/terminal.h"

#include "files/files_state.h"
#include "files/fs.h"
#include "files/requester.h"
#include "files/service.h"
#include "files/words.h"
#include "link/engine.h"
#include "link/frames.h"
#include "link/link_state.h"
#include "link/ports.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/dosfs.h"
#include "platform/hooks.h"
#include "platform/ini.h"
#include "platform/platform_state.h"
#include "platform/port_diagnosis.h"
#include "platform/text.h"
#include "platform/transport.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace {

CliState state;

constexpr std::uint64_t TIMER_MS = 55;
constexpr std::uint64_t LOOKING_PRINT_MS = 5000;

// Stores a flag and leaves the rest to dispatch_pending and the loops, because printing or link
// work is not allowed inside a signal handler.
void on_quit_signal(int) {
    cli_state().quit_signal = 1;
}

void catch_quit_signals() {
    struct sigaction action {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a signal ends the current sleep at once.
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Every change of the status text is one line; the looking text changes
// every second and is printed at most every five, and in the journal only
// when it follows another line.
void print_status() {
    const char* status_text = cli_state().status_text;
    if (cli_state().front_options.verbosity == VERBOSITY_QUIET ||
        std::strcmp(status_text, cli_state().printed_text) == 0) {
        return;
    }
    bool looking = std::strcmp(status_text, cli_state().looking_text) == 0;
    std::uint64_t now = clock_ms();
    // A skipped looking text leaves printed_text alone, so a later pass tries again with the text
    // that stands then. After one printed at 10000 ms the next can follow at 15000 ms.
    if (looking && cli_state().looking_printed &&
        (journal_lines() || now - cli_state().looking_printed_at < LOOKING_PRINT_MS)) {
        return;
    }
    say(LOG_LEVEL_INFO, "%s\n", terminal_text(status_text).c_str());
    // The copy takes the whole size of printed_text, so status_text must be at least as large.
    // Printing a different text clears looking_printed, and the next looking text is then printed
    // at once.
    std::memcpy(cli_state().printed_text, status_text, sizeof cli_state().printed_text);
    cli_state().looking_printed = looking;
    if (looking) {
        cli_state().looking_printed_at = now;
    }
}

// The main window's 55 ms timer.
void run_timer() {
    std::uint64_t now = clock_ms();
    if (now < cli_state().next_timer_ms) {
        return;
    }
    // Counted from now, not from the time that was due: after a pass of 200 ms the timer runs once
    // instead of catching up.
    cli_state().next_timer_ms = now + TIMER_MS;
    show_looking_status();
}

// The link's search, speed test and gone devices pass: a message stands a
// while first. The looking text changes every second and is printed
// sparingly; the others are printed once, when they change.
void pass_status(const char* text, bool looking) {
    // A text that comes while a message is held is dropped, not queued; a later call has to bring
    // it again.
    if (cli_state().message_in_place && clock_ms() - cli_state().message_set_at < STATUS_HOLD_MS) {
        return;
    }
    cli_state().message_in_place = false;
    copy_bounded(cli_state().status_text, text, sizeof cli_state().status_text);
    if (looking) {
        copy_bounded(cli_state().looking_text, text, sizeof cli_state().looking_text);
    }
}

// The looking, testing and gone texts wait for a held message. Other states go through
// set_status_message, so they replace a held message at once and start a new hold.
void follow_link_status(const LinkStatus& status) {
    char text[sizeof cli_state().status_text];
    link_status_text(status, text, sizeof text);
    if (status.state == LINK_STATUS_LOOKING || status.state == LINK_STATUS_TESTING) {
        pass_status(text, true);
    } else if (status.state == LINK_STATUS_GONE) {
        pass_status(text, false);
    } else {
        set_status_message(text);
    }
}

// The window events of the headless front: signals, the timer, the status line.
void dispatch_pending() {
    if (cli_state().quit_signal && !cli_state().quit_stop_asked) {
        // As the window's quit message would.
        request_final_stop();
        cli_state().quit_stop_asked = true;
    }
    // A text set since the last pass is printed before the timer's looking
    // text replaces it.
    print_status();
    run_timer();
    print_status();
}

void report_left_out(const char* text) {
    say(LOG_LEVEL_WARNING, "zoltlink-cli: %s\n", text);
}

void report_share(const char* text) {
    if (cli_state().front_options.verbosity != VERBOSITY_QUIET) {
        say(LOG_LEVEL_INFO, "zoltlink-cli: %s\n", text);
    }
}

void warn_of_overlap(const char* text) {
    say(LOG_LEVEL_WARNING, "zoltlink-cli: warning: %s\n", text);
}

// The index is the distance from the first request of the range, so the names must stand in the
// order of the REQ_ constants. A type outside both ranges gives "unknown".
const char* request_name(u8 type) {
    static const char* const NAMES[] = {"LIST",  "OPEN",  "READ",  "CRC",   "CREATE",
                                        "WRITE", "CLOSE", "MKDIR", "CURDIR"};
    static const char* const EXTENDED[] = {"EXT_HELLO", "XLIST", "XGET", "XPUT",
                                           "XNEW",      "XPATH", "XCRC"};
    static_assert(std::size(EXTENDED) == REQ_XCRC - REQ_EXT_HELLO + 1, "a name for each request");
    if (type >= REQ_EXT_HELLO && type <= REQ_XCRC) {
        return EXTENDED[type - REQ_EXT_HELLO];
    }
    return type >= REQ_LIST && type <= REQ_CURDIR ? NAMES[type - REQ_LIST] : "unknown";
}

// Results are negated error codes: -ERR_FAILED gives index 0, "failed", and -ERR_STOPPED the last
// name.
const char* error_name(i16 result) {
    static const char* const NAMES[] = {"failed", "disk full", "busy", "no connection", "stopped"};
    return result <= -ERR_FAILED && result >= -ERR_STOPPED ? NAMES[-result - ERR_FAILED]
                                                           : "unknown";
}

// A request and its result: "served READ: 4100 bytes", "asked OPEN: error 1 (failed)".
void print_request(const char* how, u8 type, i16 result) {
    if (result >= 0) {
        say(LOG_LEVEL_INFO, "%s %s: %d bytes\n", how, request_name(type), int(result));
    } else {
        say(LOG_LEVEL_INFO, "%s %s: error %d (%s)\n", how, request_name(type), int(-result),
            error_name(result));
    }
}

void print_served(u8 type, i16 result) {
    print_request("served", type, result);
}

void print_answered(u8 type, i16 result) {
    print_request("asked", type, result);
}

// Why each port tried could not be opened, when none could (true when it
// told some); and the risk of a listener that others can reach.
bool report_ports() {
    char text[1024];
    bool told = false;
    // The port count is part of the loop condition, so once a port is open no failure is described
    // and the result is false.
    for (u8 n = 1; n <= PORT_SLOTS && link_state().port_count == 0; ++n) {
        if (describe_com_failure(n, text, sizeof text)) {
            say(LOG_LEVEL_ERROR, "zoltlink-cli: %s\n", text);
            told = true;
        }
    }
    for (u8 slot = 0; slot < link_state().port_count; ++slot) {
        if (transport_listens_openly(link_state().port_slots[slot].name)) {
            say(LOG_LEVEL_WARNING,
                "zoltlink-cli: warning: %s listens on an address that other computers "
                "can reach: anyone who reaches it can read and change the drives that "
                "this computer serves. Limit them with --read-only and --drive, or "
                "listen on 127.0.0.1.\n",
                link_state().port_slots[slot].name);
        }
    }
    return told;
}

void tell_refused_peer(u32 user_id) {
    char text[200];
    refused_peer_text(user_id, text, sizeof text);
    std::fprintf(stderr, "zoltlink-cli: %s\n", text);
}

} // namespace

CliState& cli_state() {
    return state;
}

// Replaces even a message still held and restarts the hold that pass_status respects. Printing is
// left to the next print_status, so of two calls between passes just the second is seen.
void set_status_message(const char* text) {
    cli_state().message_set_at = clock_ms();
    cli_state().message_in_place = true;
    copy_bounded(cli_state().status_text, text, sizeof cli_state().status_text);
}

// A serial "ttyUSB0" becomes "/dev/ttyUSB0"; a name with a slash, an empty name or another kind of
// transport comes back unchanged.
std::string port_path(const char* port) {
    // A device's bare name, as a unit's instance gives it, is one of /dev.
    if (transport_kind(port) == TRANSPORT_SERIAL && port[0] && !std::strchr(port, '/')) {
        return std::string("/dev/") + port;
    }
    return port;
}

void apply_port_option() {
    link_state().classic_forced = cli_state().front_options.classic;
    link_state().dos_names_forced = cli_state().front_options.dos_names;
    if (cli_state().front_options.allow_any_user) {
        allow_any_user_as_peer();
    }
    const char* port = cli_state().front_options.port;
    // "COM3" gives choice 3. The tests run left to right, so "COM" stops at its ending NUL before
    // port[4] is read. "COM5" and "COM10" fail here and are taken as device names below.
    if (port && std::strncmp(port, "COM", 3) == 0 && port[3] >= '1' && port[3] <= '4' &&
        port[4] == 0) {
        set_port_choice(u8(port[3] - '0'));
        return;
    }
    if (port) {
        set_port_override(port_path(port).c_str());
        set_port_choice(1);
        return;
    }
    char buffer[260];
    get_setting("Port", buffer);
    set_port_choice(u8(std::atoi(buffer)));
}

int map_settings_drives() {
    // Set whatever the load yields, so start_front does not map the settings' drives again, even
    // when none could be mapped.
    cli_state().drives_mapped = true;
    return dos_load_drives(report_left_out);
}

int map_given_drives(const char* const* given, int count) {
    cli_state().drives_mapped = true;
    dos_clear_drives();
    int mapped = 0;
    for (int i = 0; i < count; ++i) {
        // Split at the first '=', so the directory may hold one itself: "C=/a=b" gives key "C" and
        // directory "/a=b". Without '=' the whole text is the key and the directory is empty.
        const char* equals = std::strchr(given[i], '=');
        std::string key = equals ? std::string(given[i], std::size_t(equals - given[i])) : given[i];
        mapped += dos_add_drive(key.c_str(), equals ? equals + 1 : "", report_left_out);
    }
    return mapped;
}

void report_shares() {
    dos_report_shares(report_share);
    dos_report_overlaps(warn_of_overlap);
}

void start_front() {
    catch_quit_signals();
    // The hooks go in before link_open, so that a status change or a refused peer during opening
    // can reach this front.
    platform_state().front_hooks.dispatch_pending = dispatch_pending;
    platform_state().front_hooks.link_status_changed = follow_link_status;
    platform_state().front_hooks.peer_refused = tell_refused_peer;
    if (cli_state().front_options.verbosity == VERBOSITY_VERBOSE) {
        platform_state().front_hooks.request_served = print_served;
        platform_state().front_hooks.request_answered = print_answered;
    }
    if (!cli_state().drives_mapped) {
        map_settings_drives();
    }
    // The other computer asks for the directory this side shows: the one
    // the command was started in.
    dos_current_directory(files_state().current_directory);
    start_file_service();
    // Must come before link_open, which is given the port choice set here.
    apply_port_option();
    link_open(link_state().port_choice);
    const bool failures_told = report_ports();
    char text[sizeof cli_state().status_text];
    link_status_text(port_status(), text, sizeof text);
    set_status_message(text[0] ? text
                               : "No serial port is named: give one with --port, or map COM1 to "
                                 "COM4 in the section \"Ports\" of ZOLTLINK.INI.");
    if (failures_told) {
        // The status line would say one of them again, on the same stream.
        std::memcpy(cli_state().printed_text, cli_state().status_text,
                    sizeof cli_state().printed_text);
    }
    print_status();
}

void run_front_pass() {
    yield_messages();
    // After a signal the pass ends before the idle step and the sleep, so the calling loop sees it
    // without delay.
    if (cli_state().quit_signal) {
        return;
    }
    link_idle();
    yield_messages();
    wait_for_input();
}

bool front_quitting() {
    return cli_state().quit_signal != 0;
}

void serve_until_quit() {
    while (!front_quitting()) {
        run_front_pass();
    }
    say_goodbye();
    close_ports();
}

void serve_while_exchanging() {
    // At least one pass runs, even on a link long quiet, so request_until_taken does not ask again
    // without serving in between.
    do {
        run_front_pass();
    } while (link_state().connected && !front_quitting() &&
             ticks_since(link_state().last_exchange_at) <= 9);
}

i16 request_until_taken(i16 (*request)(void* context), void* context, int* busy_answers) {
    // Starting as busy lets the loop begin. If a signal has already come, the request is not run
    // and this busy result goes back to the caller.
    i16 result = -ERR_BUSY;
    for (int tries = 0; tries < 100 && result == -ERR_BUSY && !front_quitting(); ++tries) {
        enter_busy();
        result = request(context);
        leave_busy();
        if (result == -ERR_BUSY) {
            if (busy_answers) {
                ++*busy_answers;
            }
            serve_while_exchanging();
        }
    }
    return result;
}

namespace {

// request_until_taken takes a plain function pointer, which cannot capture, so the arguments
// travel through context. The struct can live on the caller's stack because the tries are over
// when that call returns.
struct PageRequest {
    const char* path;
    u16 start;
    u8* payload;
};

i16 request_page(void* context) {
    const PageRequest& page = *static_cast<const PageRequest*>(context);
    return request_listing(1, page.payload, page.start, page.path, 0);
}

struct NamedPageRequest {
    const char* path;
    u32 start;
    u8* payload;
};

i16 request_named_page_once(void* context) {
    const NamedPageRequest& page = *static_cast<const NamedPageRequest*>(context);
    return request_named_listing(1, page.payload, page.start, page.path);
}

} // namespace

i16 request_remote_page(const char* path, u16* start, u8* payload) {
    PageRequest page{path, *start, payload};
    i16 length = request_until_taken(request_page, &page);
    if (length < 0) {
        return length;
    }
    if (length < FIRST_LISTING_RECORD) {
        return 0;
    }
    // The page begins with the position of the next one. From 40, a next of 60 moves *start to 60;
    // a next of 40 or less, other than 0, returns 0 and leaves *start as it was.
    u16 next = get_u16(payload);
    if (next != 0 && next <= *start) {
        return 0;
    }
    *start = next;
    return length;
}

i16 request_named_page(const char* path, u32* start, NamedEntry* out, u16 room) {
    u8 payload[PAYLOAD_BUFFER_SIZE];
    NamedPageRequest page{path, *start, payload};
    const i16 length = request_until_taken(request_named_page_once, &page);
    if (length < 0) {
        return length;
    }
    u32 next = 0;
    const u16 taken =
        length < NAMED_FIRST_RECORD ? 0 : take_named_records(payload, length, out, room, &next);
    // A page that names a next position must bring a record and point beyond *start, or a caller's
    // loop might not end. A next of 0 passes even with no records, and the result 0 is then no
    // error. On failure *start stays, though out may already hold records.
    if (length < NAMED_FIRST_RECORD || (next != 0 && (taken == 0 || next <= *start))) {
        return -ERR_FAILED;
    }
    *start = next;
    return i16(taken);
}

namespace {

// A serial port that opened but never heard the other computer is often
// held by another program as well (one that takes no lock): which one,
// when this computer can tell.
void tell_shared_ports() {
    for (u8 slot = 0; slot < link_state().port_count; ++slot) {
        const PortSlot& port = link_state().port_slots[slot];
        if (port.handle && port.transport.kind == TRANSPORT_SERIAL) {
            char text[300];
            describe_shared_port(port.com_number, port.name, text, sizeof text);
            std::fprintf(stderr, "zoltlink-cli: %s\n", text);
        }
    }
}

} // namespace

std::string no_connection_text(int wait_seconds) {
    return "no connection within " + std::to_string(wait_seconds) +
           (wait_seconds == 1 ? " second" : " seconds");
}

int connect_within_wait() {
    if (link_state().port_count == 0) {
        std::fprintf(stderr, "zoltlink-cli: no port can be opened\n");
        return CONNECT_NO_PORT;
    }
    // Widened before the multiplication, so the product is not computed in int: 30 seconds put the
    // deadline 30000 ms ahead.
    std::uint64_t deadline =
        clock_ms() + std::uint64_t(cli_state().front_options.wait_seconds) * 1000;
    // A follower knows what the link carries (real names or not) once the
    // leader's probe of the extended link has come or been given up.
    while (!link_state().connected || probe_awaited()) {
        // The loop condition is tested first, so a connection made in the last pass counts even
        // past the deadline, and a wait of 0 succeeds just on a link already up. A signal gives
        // the same text, without the look at shared ports.
        if (front_quitting() || clock_ms() >= deadline) {
            std::fprintf(stderr, "zoltlink-cli: %s\n",
                         no_connection_text(cli_state().front_options.wait_seconds).c_str());
            if (!front_quitting()) {
                tell_shared_ports();
            }
            return -1;
        }
        run_front_pass();
    }
    return 0;
}
