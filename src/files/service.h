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
constexpr u8 XPUT_REPLACE = 1; // flag: a different file there is replaced
enum : u8 {
    XPUT_WRITTEN = 0,   // written, checked and closed complete
    XPUT_IDENTICAL = 1, // an identical file is there, left alone
    XPUT_DIFFERS = 2,   // a different file is there, left alone
};

struct ServiceFile {
    u8 mode; // 0 no file, 1 reading, 2 writing
    char path[260];
    u32 size;
    u32 space_checked; // writing: the end up to which free space was found
    u16 time;
    u16 date;
    u8 attrib;
    u8 peer_opened; // the other computer's REQ_OPEN or REQ_CREATE opened it
};

// Registers the service with the link, so that the other computer's
// requests reach it; once at start.
void start_file_service();

// Serves a request whose length bytes are in payload (PAYLOAD_BUFFER_SIZE
// bytes): the reply length with the reply in payload, or minus ERR_FAILED
// or ERR_DISK_FULL.
// from_peer is set for the other computer's requests (through the link),
// clear for this computer's own (through the requester). Never waits.
i16 serve_request(u8 type, u8* payload, u16 length, bool from_peer = false);
// Closes the service file; complete sets the time and attributes of a file
// written through it. 0, or ERR_FAILED when a file written through it
// could not be closed, or closed complete without its time and attributes.
u8 finish_service_file(u8 complete);
// The progress line of the other computer's copy, at this position.
void show_served_progress(u32 position);
