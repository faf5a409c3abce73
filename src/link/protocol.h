#pragma once
// The protocol's numbers: frame types, file request types and the result
// codes that operations return (a negative result is minus a code).
#include "platform/types.h"

// Link messages.
enum : u8 {
    MSG_HELLO = 1,
    MSG_SPEED = 2,
    MSG_ECHO = 3,
    MSG_PING = 4,
    MSG_GOODBYE = 5,
    MSG_REPLY = 0x20,
    MSG_ERROR = 0x21,
    MSG_GARBLED = 0x22,
};

// File requests, served by either computer for the other.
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

// The extended link's requests, in the range classic peers answer with
// error 1 (link/extension.h).
enum : u8 {
    REQ_EXT_HELLO = 17,
    REQ_XLIST = 18,
    REQ_XGET = 19,
    REQ_XPUT = 20,
    REQ_XNEW = 21,
    REQ_XPATH = 22,
    REQ_XCRC = 23,
};

// Files are compared by CRC-32 in chunks of this many bytes from their start.
constexpr u32 COMPARE_CHUNK = 32768;

// Codes 1 to 3 travel in error replies; 4 and 5 arise on the requesting
// side only.
enum : i16 {
    ERR_FAILED = 1,
    ERR_DISK_FULL = 2,
    ERR_BUSY = 3,
    ERR_NO_LINK = 4,
    ERR_STOPPED = 5,
};
