#pragma once
// Frames: preamble, header, payload of up to 4100 bytes (a large block's up
// to 28,676 on the extended link), CRC-32, trailer; the receiver state
// machine.
#include "platform/types.h"

// The longest payload of a classic frame, and of every frame but a large
// block's.
constexpr u16 MAX_PAYLOAD = 4100;
// A buffer that holds a payload and the terminator a service puts behind
// its path: what every caller of a request gives for request and reply.
constexpr u16 PAYLOAD_BUFFER_SIZE = MAX_PAYLOAD + 2;
// With large blocks in force (link/extension.h), REQ_WRITE and the reply
// to REQ_READ carry up to this many file bytes behind their offset; their
// callers give buffers of LARGE_PAYLOAD_BUFFER_SIZE bytes. A reply's length
// is an i16 beside the error codes: the payload stays below 32 KiB.
constexpr u16 LARGEST_DATA_BLOCK = 28672;
constexpr u16 LARGE_PAYLOAD = LARGEST_DATA_BLOCK + 4;
constexpr u16 LARGE_PAYLOAD_BUFFER_SIZE = LARGE_PAYLOAD + 2;
constexpr u8 FRAME_COMPRESSED = 0x80;
// The bytes of a frame around its payload: preamble, sync, header, CRC, trailer.
constexpr u16 FRAME_OVERHEAD = 19;
// The two bytes that start every frame after its preamble.
constexpr u8 SYNC_FIRST = 0xDE;
constexpr u8 SYNC_SECOND = 0xD1;

// What poll_frame found.
enum : u8 {
    FRAME_NONE = 0, // nothing complete yet
    FRAME_GOOD = 1, // a frame with a good CRC is in rx.frame
    FRAME_BAD = 2,  // a spoilt frame, or noise
};

// The common CRC-32 of count bytes, continued from crc (0 to start).
u32 crc32_update(u32 crc, const u8* bytes, u32 count);

// The longest payload a frame of this type (the compression bit aside)
// may carry on this connection: MAX_PAYLOAD, but for REQ_WRITE and a reply
// with large blocks in force, the block in force and its offset.
u16 payload_limit(u8 type);

// How a frame goes: whole, or lean (without preamble and trailer) when
// both sides have lean frames in force. The receiver finds a frame by its
// sync pair alone; the preamble and trailer only give a frame cut short
// before it their slack, so the link's own messages, the probe and its
// answer, and every frame sent again go whole.
enum : u8 {
    FRAME_WHOLE = 0,
    FRAME_LEAN_IN_FORCE = 1,
};
// The bytes a lean frame leaves out.
constexpr u16 LEAN_SAVING = 9;

// Writes one frame to the current port; returns when the port has taken it
// (or stalled), with the frame's bytes on the line. Never yields.
u16 send_frame(u8 type, u8 seq, const u8* payload, u16 length, u8 form = FRAME_WHOLE);
// send_frame of the length bytes of payload, compressed when that pays
// (prepare_payload).
void send_payload_frame(u8 type, u8 seq, const u8* payload, u16 length, u8 form = FRAME_WHOLE);
// Reads what the current port has and runs the receiver over it; never
// waits. FRAME_NONE, FRAME_GOOD or FRAME_BAD.
u8 poll_frame();
// poll_frame, counting answers and garbled frames while not connected.
u8 poll_frame_counted();
// Whether bytes of a frame have arrived and wait to be taken.
bool input_pending();
// The payload of the frame in rx.frame, unpacked into destination
// (capacity bytes, and room for a terminator behind them); returns its
// length, 0 for a compressed block that does not decode or a payload
// longer than capacity.
u16 unpack_payload(u8* destination, u16 capacity = MAX_PAYLOAD);
