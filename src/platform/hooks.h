#pragma once
// What the core tells its front. The window and zoltlink-cli each fill in
// this one table at start-up; the core never calls a front otherwise. Every
// hook starts at a default that does nothing (the waits: the plain poll), so
// no caller tests a hook before calling it.
#include "platform/types.h"

enum LinkEvent : u8 {
    LINK_CONNECTED, // a speed test has passed
    LINK_LOST,      // silence, a goodbye, a hello or a failed request ended the connection
    LINK_LOOKING,   // the ports have been opened again and the search starts afresh
};

// Where the link stands, for the front's status line: reported on each
// change and on each timer pass while it looks for the other computer.
enum LinkStatusState : u8 {
    LINK_STATUS_LOOKING,    // calling on the open ports at 9,600 baud
    LINK_STATUS_TESTING,    // the other computer answered on ports[0]: a speed is tested
    LINK_STATUS_CONNECTED,  // on ports[0] at speed, with a computer of peer_kind
    LINK_STATUS_LOST,       // the connection has ended; the search starts again
    LINK_STATUS_PORTS_OPEN, // the ports have opened: the search starts
    LINK_STATUS_NO_PORT,    // no port opened: failed names the first that could not
    LINK_STATUS_WAITING,    // connected on ports[0], a request unanswered: it is sent again
    LINK_STATUS_GONE,       // every port's device has gone away: each is opened when it is back
};

// A COM port as the status tells of it. device points into the link's
// record and holds only while the report is being handled.
struct LinkStatusPort {
    u8 com = 0; // 1 to 4; 0: none
    const char* device = "";
    int open_error = 0; // the system's error number of a failed open
};

constexpr int LINK_STATUS_PORTS = 4;

struct LinkStatus {
    u8 state = LINK_STATUS_LOOKING;
    u32 elapsed_seconds = 0; // of the present search
    u8 port_count = 0;       // ports open: ports[0] is the current one
    LinkStatusPort ports[LINK_STATUS_PORTS];
    u16 calls = 0;
    u16 answers = 0;
    u16 garbled = 0;
    u32 speed = 0;    // baud being tested or in force
    u8 peer_kind = 0; // 0 MS-DOS, 1 Windows 3.1, 2 Windows 9x/XP, 3 Windows 11
    // The extended link is in force; peer_linux: it says that the other
    // computer runs this program on Linux; real_names: with its names, not
    // the DOS view's (--dos-names on either side).
    bool extended = false;
    bool peer_linux = false;
    bool real_names = false;
    LinkStatusPort failed; // LINK_STATUS_NO_PORT: the first port that failed
};

// The answers to the Replace question.
enum ReplaceChoice : u8 {
    REPLACE_ANSWER_CANCEL = 0,
    REPLACE_ANSWER_YES = 'Y',
    REPLACE_ANSWER_NO = 'N',
    REPLACE_ANSWER_YES_TO_ALL = 'A', // this file and every other of the operation
    REPLACE_ANSWER_SKIP_ALL = 'S',   // neither this file nor any other of the operation
    REPLACE_ANSWER_NONE = 0xFF,      // no question can be asked
};

// The Replace question: a file of the copy's destination that differs from
// its source, with the facts of both.
struct FileFactsShown {
    u32 size;
    u16 date, time; // packed DOS date and time
};
struct ReplaceQuestion {
    const char* name;        // the file's name (OEM), without its directory
    bool onto_this_computer; // the copy receives; else it sends onto the other computer
    FileFactsShown destination;
    FileFactsShown source;
};

// Where a copy stands, for its progress line and bar.
struct CopyProgress {
    const char* name; // the file's name (OEM), without its directory
    u32 position;
    u32 total;
    bool own;         // this computer's copy; else the other computer's, served here
    bool speed_known; // own, and run long enough for a speed
    u32 speed;        // bytes a second that crossed the line
};

constexpr u32 PEER_USER_UNKNOWN = 0xFFFFFFFF;

namespace hook_defaults {
void nothing();
void wait_on_port(int port_fd, int timeout_ms);
void link_changed(LinkEvent event);
void link_status_changed(const LinkStatus& status);
void request_served(u8 type, i16 result);
void request_answered(u8 type, i16 result);
void copy_item_failed(u8 step, u8 remote, const char* path);
void session_ended(u8 changes);
void copy_progressed(const CopyProgress& progress);
u8 cannot_ask(const ReplaceQuestion& question);
void peer_refused(u32 user_id);
} // namespace hook_defaults

struct FrontHooks {
    // Yielding to the front's event loop: dispatches every event that is
    // waiting, and returns.
    void (*dispatch_pending)() = hook_defaults::nothing;
    // Sleeps until a front event arrives, port_fd (when >= 0) is readable or
    // timeout_ms has passed.
    void (*wait_events)(int port_fd, int timeout_ms) = hook_defaults::wait_on_port;
    // The link is connected, lost, or looking again.
    void (*link_changed)(LinkEvent event) = hook_defaults::link_changed;
    // Where the link stands: the front puts it in words on its status line.
    void (*link_status_changed)(const LinkStatus& status) = hook_defaults::link_status_changed;
    // A request of the other computer has been answered with this result.
    void (*request_served)(u8 type, i16 result) = hook_defaults::request_served;
    // A request of this computer's has been answered by the other computer
    // (or has failed) with this result.
    void (*request_answered)(u8 type, i16 result) = hook_defaults::request_answered;
    // The other computer has been quiet a while after reading (bit 0) or
    // changing (bit 1) files here.
    void (*session_ended)(u8 changes) = hook_defaults::session_ended;
    // A copy has moved on: show its progress now, while it holds the
    // thread.
    void (*copy_progressed)(const CopyProgress& progress) = hook_defaults::copy_progressed;
    // An item of a copy has failed and counts so: the step of the copy that
    // failed (COPY_STEP_* of files/copy.h), whether the other computer
    // (remote 1) or this one took it, and the DOS path it concerned.
    void (*copy_item_failed)(u8 step, u8 remote,
                             const char* path) = hook_defaults::copy_item_failed;
    // The Replace question for a file: a ReplaceChoice.
    u8 (*ask_replace)(const ReplaceQuestion& question) = hook_defaults::cannot_ask;
    // A peer of a tcp-listen port ran as another user of this computer (its
    // user id, PEER_USER_UNKNOWN when the kernel did not tell) and was
    // closed before it was told anything.
    void (*peer_refused)(u32 user_id) = hook_defaults::peer_refused;
};

// Dispatches every event of the front that is waiting, and returns.
void yield_messages();
