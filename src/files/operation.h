#pragma once
// Copy operations: items copied in one direction under one report, started
// by either front with the directories as arguments.
#include "platform/types.h"

// Whether a copy can start between these directories now: the link is
// connected and both are given. Puts the reason into the status line when
// not.
bool copy_can_start(const char* source_dir, const char* dest_dir);

// The operations below return what they came to: 0 when every item was
// copied, the result that ended them (-ERR_STOPPED, -ERR_DISK_FULL,
// -ERR_BUSY), -ERR_FAILED when some item failed or no copy could start
// (another operation runs), and -ERR_NO_LINK when none could start for want
// of a connection. dest_remote is 1 for a copy into the other computer.
// Each ends with copy_ended and its report in the status line.

// The entries names of source_dir, each with its attribute byte, into
// dest_dir.
i16 copy_names(u8 dest_remote, const char* source_dir, const char* const* names, const u8* attribs,
               int n, const char* dest_dir);
// Items given by full paths, each from its own directory, into dest_dir.
i16 copy_paths(u8 dest_remote, const char* const* paths, const u8* attribs, int n,
               const char* dest_dir);
// This computer's files and directories, by DOS paths, into dest_dir of the
// other computer; their attributes are read here.
i16 drop_files(const char* const* paths, int n, const char* dest_dir);

// Ends an operation: clears its state, tells the front, and puts the
// report into the status line.
void report_copy_end(i16 last_result, u16 copied, u16 failed);
