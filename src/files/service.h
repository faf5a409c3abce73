#pragma once
// The file request service: executes one request of type 8 to 16 for
// either computer and builds its reply in payload_buffer.
#include "platform/types.h"

enum : u8 {
    REQ_LIST = 8,
    REQ_OPEN = 9,
    REQ_READ = 10,
    REQ_CRC = 11,
    REQ_CREATE = 12,
    REQ_WRITE = 13,
    REQ_CLOSE = 14,
    REQ_MKDIR = 15,
    REQ_CURDIR = 16,
};

enum : i16 {
    ERR_FAILED = 1,
    ERR_DISK_FULL = 2,
    ERR_BUSY = 3,
    ERR_NO_LINK = 4,
    ERR_STOPPED = 5,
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

extern ServiceFile service_file;

// serve_request is called with from_peer set by the link's dispatcher for
// the other computer's requests, and clear by the requester for this
// computer's own.
i16 serve_request(u8 type, u16 length, bool from_peer = false);
void finish_service_file(u8 complete);
void show_served_progress(u32 position);
