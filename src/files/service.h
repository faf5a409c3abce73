#pragma once
// The file request service: executes one request of type 8 to 16 for
// either computer and builds its reply in the request's buffer.
#include "link/protocol.h"
#include "platform/types.h"

// REQ_XPUT: 0 flags, 1 attrib, 2 time, 4 date, 6 size u32, 10 CRC-32 of the
// file u32, 14 path length u16, 16 the path and its terminating zero, then
// the whole file. Reply: 0 status, 1 size of the file there u32, 5 CRC-32
// of its first bytes, at most as many as were sent, u32, 9 its DOS time,
// 11 its DOS date.
constexpr u16 XPUT_FIXED_LENGTH = 16;
constexpr u16 XPUT_REPLY_SIZE = 13;
// REQ_XPUT compact, with lean frames in force: 0 flags, 1 attrib, 2 time,
// 4 date, 6 path length u16, 8 the path and its terminating zero, then the
// whole file, its size what the payload holds; no CRC but the frame's.
constexpr u16 XPUT_COMPACT_FIXED = 8;
enum : u8 {
    XPUT_REPLACE = 1, // a different file there is replaced
    XPUT_COMPACT = 2, // the compact layout
};
enum : u8 {
    XPUT_WRITTEN = 0,   // written, checked and closed complete
    XPUT_IDENTICAL = 1, // an identical file is there, left alone
    XPUT_DIFFERS = 2,   // a different file is there, left alone
};

// REQ_XLIST: 0 start u32, 4 room u16 (the most reply bytes wanted, 0 for
// 4,096; a page holds one record however long), 6 the extended path and its
// terminating zero (empty: the drives). Reply: the index of the next page
// u32 (0 at the end), then records (files/names.h).
constexpr u16 XLIST_FIXED_LENGTH = 6;
// REQ_XGET: 0 room u16 (the most file bytes the reply may carry), 2 the
// extended path and its terminating zero. Opens the file as REQ_OPEN does.
// Reply: 0 flags (bit 0: the whole file follows), 1 attrib, 2 size u64,
// 10 mtime i64 ns, 18 mode u16, 20 CRC-32 of the whole file u32 (0 without
// it), 24 the whole file.
constexpr u16 XGET_FIXED_LENGTH = 2;
constexpr u16 XGET_REPLY_FIXED = 24;
constexpr u8 XGET_WHOLE = 1;
// REQ_XNEW: 0 flags, 1 mode u16, 3 offset u64, 11 size u64, 19 mtime i64
// ns, 27 CRC-32 of the whole file u32, 31 path length n u16, 33 the
// extended path and its terminating zero, 34 + n the whole file (none with
// XNEW_MORE or XNEW_DIRECTORY). Reply: 0 status, 1 size of the file there
// u64, 9 CRC-32 of its first bytes, at most as many as were sent, u32,
// 13 its mtime i64 ns.
constexpr u16 XNEW_FIXED_LENGTH = 33;
constexpr u16 XNEW_REPLY_SIZE = 21;
// REQ_XNEW compact, a whole file with lean frames in force: 0 flags, 1 mode
// u16, 3 mtime i64 ns, 11 path length n u16, 13 the extended path and its
// terminating zero, 14 + n the whole file, its size what the payload holds.
// The frame's CRC covers the data, and the reply's CRC of the file there
// lets the sender check what was written. Reply as above.
constexpr u16 XNEW_COMPACT_FIXED = 13;
enum : u8 {
    XNEW_REPLACE = 1,   // a different file there is replaced
    XNEW_MORE = 2,      // opened at the offset; REQ_WRITE blocks and REQ_CLOSE follow
    XNEW_DIRECTORY = 4, // a directory, made or found, takes the time and mode
    XNEW_COMPACT = 8,   // a whole file in the compact layout
};
constexpr u8 XNEW_OPEN = 3; // status: open for the blocks that follow

// REQ_XPATH: a DOS path and its terminating zero. Reply: 0 status, 1 the
// extended path's length n u16, 3 the extended path of the same entry and
// its terminating zero.
constexpr u16 XPATH_REPLY_FIXED = 3;
enum : u8 {
    XPATH_THERE = 0, // the path names an entry there
    XPATH_NEW = 1,   // only its last name is not there: the directory's path and the name to make
};

// REQ_XCRC: 0 offset u32, 4 length u32 (all the ranges together), 8 range
// u32 (each range's length but the last's, which is what remains), 12 count
// u16 (1 to XCRC_MOST_RANGES, and length within the last range). Reply:
// the CRC-32 of each range read whole, u32 each, in order; it stops at the
// first range that cannot be read whole, which alone is error 1.
constexpr u16 XCRC_REQUEST_SIZE = 14;
constexpr u16 XCRC_MOST_RANGES = 128;
// What one request reads at most, so that it is served in a bounded time.
constexpr u32 XCRC_MOST_BYTES = u32(XCRC_MOST_RANGES) * COMPARE_CHUNK;

// The service keeps one open file for this computer's own requests and one
// for the other computer's, so that neither side's requests reach, close or
// replace the file the other has open.
enum : u8 {
    SLOT_OWN = 0,  // this computer's own requests (through the requester)
    SLOT_PEER = 1, // the other computer's (through the link)
    SERVICE_SLOTS = 2,
};

struct ServiceFile {
    int handle = -1; // its descriptor; -1 when none is open
    u8 mode;         // 0 no file, 1 reading, 2 writing
    char path[1024]; // a DOS path, or an extended one
    u32 size;
    u32 space_checked; // writing: the end up to which free space was found
    u16 time;
    u16 date;
    u8 attrib;
    // Opened by REQ_XNEW: closed complete, it takes this time and these
    // permission bits rather than the DOS time and attributes.
    u8 named;
    i64 mtime_ns;
    u16 permissions;
};

// Registers the service with the link, so that the other computer's
// requests reach it; once at start.
void start_file_service();

// Serves a request whose length bytes are in payload (PAYLOAD_BUFFER_SIZE
// bytes; LARGE_PAYLOAD_BUFFER_SIZE for REQ_READ and REQ_WRITE): the reply
// length with the reply in payload, or minus ERR_FAILED or ERR_DISK_FULL.
// Reads and writes move at most the block in force (largest_block()).
// from_peer is set for the other computer's requests (through the link),
// clear for this computer's own (through the requester); it chooses the
// slot the request works on. Never waits.
i16 serve_request(u8 type, u8* payload, u16 length, bool from_peer = false);
// Closes the service file of slot (SLOT_OWN, SLOT_PEER); complete sets the
// time and attributes of a file written through it. 0, or ERR_FAILED when
// a file written through it could not be closed, or closed complete
// without its time and attributes.
u8 finish_service_file(u8 slot, u8 complete);
// The progress line of the other computer's copy (its slot's file), at
// this position.
void show_served_progress(u32 position);
