#pragma once
// The file request service: executes one request of type 8 to 16 for
// either computer and builds its reply in payload_buffer.
#include "link/protocol.h"
#include "platform/types.h"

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

// Serves a request whose payload is in payload_buffer: the reply length
// with the reply in payload_buffer, or minus ERR_FAILED or ERR_DISK_FULL.
// from_peer is set for the other computer's requests (through the link),
// clear for this computer's own (through the requester). Never waits.
i16 serve_request(u8 type, u16 length, bool from_peer = false);
// Closes the service file; complete sets the time and attributes of a file
// written through it. 0, or ERR_FAILED when a file written through it
// could not be closed, or closed complete without its time and attributes.
u8 finish_service_file(u8 complete);
// The progress line of the other computer's copy, at this position.
void show_served_progress(u32 position);
