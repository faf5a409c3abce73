#pragma once
// Real names on the extended link (feature EXT_NAMES): listings and paths in
// UTF-8 with 64-bit sizes, times in nanoseconds and permission bits, on
// either side. Paths are written "C:/dir/name" (platform/dosfs.h); while
// names are not in force every path stays a DOS path.
#include "platform/dosfs.h"
#include "platform/types.h"

#include <cstddef>

// A buffer for an extended path with its terminator.
constexpr u16 NAMED_PATH_SIZE = u16(DOS_NAMED_PATH_SIZE);
// A buffer for one component with its terminator.
constexpr u16 NAMED_NAME_SIZE = u16(DOS_NAMED_NAME_LIMIT + 1);

struct NamedEntry {
    u8 attrib;                  // DOS attribute bits (ATTR_DIRECTORY, ATTR_READONLY, ...)
    u64 size;                   // as the file system has it, also past 4 GiB
    i64 mtime_ns;               // nanoseconds since 1970 UTC
    u16 mode;                   // permission bits only: mode & 0777, never set-id or sticky
    char name[NAMED_NAME_SIZE]; // UTF-8
};

// The names feature is in force on this connection (connected, both offered it).
bool names_in_force();
// Asks the connection for names once more for a copy by names: whether they
// are in force now (files_state().names_lost when it holds without them).
bool ask_names_back();
// One page of an extended listing of path (either side: remote 0 this
// computer, 1 the other), from entry start on; the empty path lists the
// drives, each a directory named "C:". The reply's length, or minus an
// error code, as request_listing: a page from the other computer keeps
// within the block the line carries now.
i16 request_named_listing(u8 remote, u8* payload, u32 start, const char* path);
// The records of such a page: at most room into out; *next is where the
// next page starts (0 when this was the last). Returns how many were
// taken; a malformed record ends the taking.
u16 take_named_records(const u8* payload, i16 length, NamedEntry* out, u16 room, u32* next);
// The record at *at of such a page (first at NAMED_FIRST_RECORD), moving
// *at past it; false at the end and at a malformed record (a name of 0 or
// more than 255 bytes, not valid as a component, or past the page).
// A record: 0 attrib u8, 1 size u64, 9 mtime i64 ns, 17 mode u16, 19 name
// length u8 (1-255), 20 the name (UTF-8, not terminated).
constexpr i16 NAMED_FIRST_RECORD = 4;
constexpr i16 NAMED_RECORD_FIXED = 20;
bool next_named_record(const u8* payload, i16 length, i16* at, NamedEntry* entry);
// Whether name (length bytes) may be a component of an extended path.
bool named_component_valid(const char* name, size_t length);
// The extended path of a DOS path of side remote (REQ_XPATH) into out
// (NAMED_PATH_SIZE bytes): XPATH_THERE, XPATH_NEW (the directory's path and
// the name a new entry would take), or minus an error code; -ERR_FAILED
// also for a reply that is not well formed.
i16 request_named_path_of(u8 remote, const char* dos, char* out);
// Conversions between a DOS path ("C:\\DIR~1") and the extended path of the same entry on this
// computer (both exist); false when it cannot be made.
bool named_path_from_dos(const char* dos, char* out, size_t size);

// Appends "/" and name to an extended path (NAMED_PATH_SIZE bytes); false,
// with the path unchanged, when it would pass 1,023 bytes.
bool join_named_path(char* path, const char* name);
// Cuts the last component; a root becomes the drive list's empty path.
void parent_named_path(char* path);
// The last component of an extended path.
const char* named_name_part(const char* path);
