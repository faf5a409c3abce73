#pragma once
// The extended link between two copies of this program: a bit in the
// hello's kind byte that classic peers mask off, one probe with a request
// they answer with error 1, and what both sides offer is in force for the
// connection. Anything in doubt leaves the connection classic.
#include "platform/types.h"

// Bit 7 of the hello's kind byte; classic peers read the kind as byte AND 3.
constexpr u8 KIND_EXTENDED = 0x80;
constexpr u16 EXT_HELLO_SIZE = 16;
constexpr u8 EXT_VERSION = 1;
// The system named in the probe: the other computer runs this program on Linux.
constexpr u8 EXT_SYSTEM_LINUX = 1;
// Requests in flight a side accepts, and the most a probe may offer.
constexpr u8 EXT_WINDOW = 8;
constexpr u8 EXT_WINDOW_LIMIT = 8;

// Features, bits of the probe's feature word.
enum : u16 {
    EXT_NAMES = 1 << 0,          // REQ_XLIST, XGET, XNEW, XPATH: real names, ns times, modes
    EXT_SMALL_FILES = 1 << 1,    // REQ_XPUT
    EXT_REQUEST_WINDOW = 1 << 2, // requests in flight (link/window.h)
    // Requests and replies framed without preamble and trailer, and the
    // compact whole-file REQ_XNEW and REQ_XPUT.
    EXT_LEAN = 1 << 3,
    EXT_LARGE_BLOCKS = 1 << 4, // REQ_READ and REQ_WRITE beyond 4,096 bytes (probe byte 11)
    EXT_RANGE_CRCS = 1 << 5,   // REQ_XCRC: the CRCs of many chunks in one request
};
constexpr u16 EXT_FEATURES_OFFERED =
    EXT_NAMES | EXT_SMALL_FILES | EXT_REQUEST_WINDOW | EXT_LEAN | EXT_LARGE_BLOCKS | EXT_RANGE_CRCS;
// The classic block, and the probe's unit of the largest block a side
// takes with large blocks (byte 11): this side takes 7 units, 28 KiB.
constexpr u16 CLASSIC_BLOCK = 4096;
constexpr u8 EXT_BLOCK_UNITS = 7;
// The longest extended path a side takes, in bytes without its terminator.
constexpr u16 EXT_LONGEST_PATH = 1023;

struct Extension {
    u8 in_force;       // the probe has been answered well
    u16 features;      // offered by both
    u8 window;         // the smaller of the two offers with the window's bit, else 1
    u8 peer_system;    // EXT_SYSTEM_LINUX, or 0 while classic
    u16 largest_block; // file bytes a read or write carries: the smaller offer, or 4,096
    u8 awaiting_probe; // follower: both hellos carry the bit, the probe has not come
    Ticks connected_at;
};

// Whether this side sets the bit in its hello.
bool extension_offered();
// The features this side offers: all of them, or all but names with
// --dos-names or "DosNames=1", all but lean frames with "LeanFrames=0".
u16 features_offered();
// Whether the other computer's hello carries the bit as well as this side's.
bool both_offer_extension(const u8* own_hello, const u8* other_hello);
// Whether the feature is in force on this connection.
bool extension_has(u16 feature);
// The most file bytes one REQ_READ or REQ_WRITE carries on this
// connection: CLASSIC_BLOCK unless large blocks are in force.
u16 largest_block();
// Classic for the rest of this connection.
void end_extension();

// The probe's payload of this side into out (EXT_HELLO_SIZE bytes).
void put_ext_hello(u8* out, u32 nonce);
// Takes the other side's probe or its answer: true, with what both offer
// in force, when it is well formed (and, for an answer, echoes nonce).
bool accept_ext_hello(const u8* payload, u16 length, bool answer, u32 nonce);
