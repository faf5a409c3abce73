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

// The answers to the Replace question.
enum ReplaceChoice : u8 {
    REPLACE_ANSWER_CANCEL = 0,
    REPLACE_ANSWER_YES = 'Y',
    REPLACE_ANSWER_NO = 'N',
    REPLACE_ANSWER_YES_TO_ALL = 'A', // this file and every other of the operation
    REPLACE_ANSWER_SKIP_ALL = 'S',   // neither this file nor any other of the operation
    REPLACE_ANSWER_NONE = 0xFF,      // no question can be asked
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

namespace hook_defaults {
void nothing();
void wait_on_port(int port_fd, int timeout_ms);
void link_changed(LinkEvent event);
void request_served(u8 type, i16 result);
void request_answered(u8 type, i16 result);
void copy_item_failed(u8 step, u8 remote, const char* path);
void session_ended(u8 changes);
void copy_progressed(const CopyProgress& progress);
u8 cannot_ask(const char* name);
} // namespace hook_defaults

struct FrontHooks {
    // Yielding to the front's event loop: dispatches every event that is
    // waiting, and returns.
    void (*dispatch_pending)() = hook_defaults::nothing;
    // Sleeps until a front event arrives, port_fd (when >= 0) is readable or
    // timeout_ms has passed.
    void (*wait_events)(int port_fd, int timeout_ms) = hook_defaults::wait_on_port;
    // status_text or the progress line has changed.
    void (*status_changed)() = hook_defaults::nothing;
    // The link is connected, lost, or looking again.
    void (*link_changed)(LinkEvent event) = hook_defaults::link_changed;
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
    // The Replace question for a file (OEM name): a ReplaceChoice.
    u8 (*ask_replace)(const char* name) = hook_defaults::cannot_ask;
};

// Dispatches every event of the front that is waiting, and returns.
void yield_messages();
