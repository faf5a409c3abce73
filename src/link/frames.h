#pragma once
// Frames: preamble, header, payload of up to 4100 bytes, CRC-32, trailer;
// the receiver state machine and the one payload buffer.
#include "platform/types.h"

constexpr u16 MAX_PAYLOAD = 4100;
constexpr u8 FRAME_COMPRESSED = 0x80;
// The two bytes that start every frame after its preamble.
constexpr u8 SYNC_FIRST = 0xDE;
constexpr u8 SYNC_SECOND = 0xD1;

extern u8 payload_buffer[MAX_PAYLOAD + 2];
extern const u8* send_pointer;
extern u16 send_length;
extern u16 answers_count;
extern u16 garbled_count;

void crc32_init();
u32 crc32_update(u32 crc, const u8* bytes, u32 count);

void send_frame(u8 type, u8 seq, const u8* payload, u16 length);
void send_payload_frame(u8 type, u8 seq, u16 length);
u8 poll_frame();         // 0 nothing yet, 1 good frame in rx.frame, 2 bad frame or noise
u8 poll_frame_counted(); // poll_frame, counting answers and garbled frames while not connected
bool input_pending();
u16 unpack_payload();
