#pragma once
// The texts the fronts show for the core's events: pure functions from the
// core's codes and reports to words, kept in one place so that the window
// and zoltlink-cli say the same.
#include "files/operation.h"
#include "platform/hooks.h"

// Why a copy cannot start; empty for COPY_CAN_START and COPY_OTHER_RUNS,
// which say nothing.
const char* copy_start_text(u8 start);
// The report that ends a copy operation (or tells why it did not start),
// in the screen's characters: "Ready: 2 items, 1.5 KB in 3 s.".
void copy_report_text(const CopyReport& report, char* out, int size);
// The progress line of a copy, in the screen's characters:
// "NOTES.TXT:  1.0 KB of 10.0 KB   512 bytes/s".
void copy_progress_text(const CopyProgress& progress, char* out, int size);
// Where the link stands, in words: "0:07   Looking on
// COM1 (/dev/ttyS0) at 9,600 baud. ...", "Connected to MS-DOS at 57,600
// baud on COM1 (/dev/ttyS0).". Empty for LINK_STATUS_NO_PORT when no port
// was tried: the front says why, as only it knows.
void link_status_text(const LinkStatus& status, char* out, int size);
// The looking and testing texts pass: a message (anything else the front
// shows) stands at least this long before one of them replaces it.
constexpr int STATUS_HOLD_MS = 3000;
// The Replace question in the screen's characters: which computer has the
// file already, then the file to be replaced and the one to replace it, by
// size and date, a line each.
void replace_question_text(const ReplaceQuestion& question, char* out, int size);
// The notice of a settings file that cannot be written.
const char* settings_unsaved_text();
// Why a peer of a local socket port was closed (front_hooks.peer_refused),
// for the standard error after the program's name.
void refused_peer_text(u32 user_id, char* out, int size);
