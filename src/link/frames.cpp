// Frames on the wire: preamble, sync, header, payload, CRC-32, trailer; the
// receiver's byte-at-a-time state machine.
#include "link/frames.h"

#include "link/compress.h"
#include "link/engine.h"
#include "link/link_state.h"
#include "link/ports.h"
#include "link/timings.h"
#include "platform/bytes.h"
#include "platform/clock.h"

#include <cassert>
#include <cstring>

constexpr u8 PREAMBLE_BYTE = 0x55;
constexpr u8 TRAILER = 0x1A;
constexpr u16 START_SIZE = 10; // preamble and sync
constexpr u16 HEADER_SIZE = 4; // type, sequence, length
static_assert(FRAME_OVERHEAD == START_SIZE + HEADER_SIZE + 4 + 1);
constexpr u16 GARBAGE_LIMIT = 16; // noise bytes tolerated before reporting
void send_frame(u8 type, u8 seq, const u8* payload, u16 length) {
    assert(length <= MAX_PAYLOAD);
    u8 tx_frame[MAX_PAYLOAD + FRAME_OVERHEAD];
    std::memset(tx_frame, PREAMBLE_BYTE, START_SIZE - 2);
    tx_frame[START_SIZE - 2] = SYNC_FIRST;
    tx_frame[START_SIZE - 1] = SYNC_SECOND;
    u8* header = tx_frame + START_SIZE;
    header[0] = type;
    header[1] = seq;
    put_u16(header + 2, length);
    if (length > 0) {
        std::memcpy(header + HEADER_SIZE, payload, length);
    }
    u8* tail = header + HEADER_SIZE + length;
    put_u32(tail, crc32_update(0, header, u32(HEADER_SIZE + length)));
    tail[4] = TRAILER;
    port_write(tx_frame, u16(length + FRAME_OVERHEAD));
}

void send_payload_frame(u8 type, u8 seq, const u8* payload, u16 length) {
    u8 flag = prepare_payload(payload, length);
    send_frame(u8(type | flag), seq, link_state().send_pointer, link_state().send_length);
}

u8 poll_frame() {
    for (;;) {
        if (link_state().rx.rx_pos == link_state().rx.rx_count) {
            link_state().rx.rx_pos = 0;
            link_state().rx.rx_count = port_read(link_state().rx.rx_buffer, RX_BUFFER_SIZE);
            if (link_state().rx.rx_count == 0) {
                if (link_state().rx.frame_expected != 0 &&
                    ticks_since(link_state().rx.rx_tick) > TIMINGS.frame_silence) {
                    link_state().rx.frame_expected = 0;
                    return FRAME_BAD;
                }
                return FRAME_NONE;
            }
            link_state().rx.rx_tick = ticks_now();
            link_state().bytes_at_speed += link_state().rx.rx_count;
        }
        u8 b = link_state().rx.rx_buffer[link_state().rx.rx_pos++];
        if (link_state().rx.frame_expected == 0) {
            if (link_state().rx.prev_byte == SYNC_FIRST && b == SYNC_SECOND) {
                link_state().rx.frame_start_tick = link_state().rx.rx_tick;
                link_state().rx.frame_expected = HEADER_SIZE;
                link_state().rx.frame_pos = 0;
                link_state().rx.garbage_count = 0;
            } else if (b != PREAMBLE_BYTE && b != TRAILER && b != SYNC_FIRST) {
                if (++link_state().rx.garbage_count > GARBAGE_LIMIT) {
                    link_state().rx.garbage_count = 0;
                    link_state().rx.prev_byte = b;
                    return FRAME_BAD;
                }
            }
            link_state().rx.prev_byte = b;
            continue;
        }
        link_state().rx.frame[link_state().rx.frame_pos++] = b;
        if (link_state().rx.frame_pos == HEADER_SIZE) {
            u16 n = get_u16(link_state().rx.frame + 2);
            if (n > MAX_PAYLOAD) {
                // Hunt again from the next byte: the body may hide a real start.
                link_state().rx.prev_byte = 0;
                link_state().rx.frame_expected = 0;
                return FRAME_BAD;
            }
            link_state().rx.frame_expected = u16(n + HEADER_SIZE + 4);
        }
        if (link_state().rx.frame_pos == link_state().rx.frame_expected) {
            link_state().rx.prev_byte = 0;
            link_state().rx.frame_expected = 0;
            u16 covered = u16(link_state().rx.frame_pos - 4);
            return crc32_update(0, link_state().rx.frame, covered) ==
                           get_u32(link_state().rx.frame + covered)
                       ? FRAME_GOOD
                       : FRAME_BAD;
        }
    }
}

u8 poll_frame_counted() {
    u8 result = poll_frame();
    if (!link_state().connected) {
        if (result == FRAME_GOOD) {
            link_state().answers_count++;
        } else if (result == FRAME_BAD) {
            link_state().garbled_count++;
        }
    }
    return result;
}

bool input_pending() {
    if (link_state().rx.frame_expected == 0) {
        // A trailer left behind a frame is not input worth waiting for.
        while (link_state().rx.rx_pos < link_state().rx.rx_count &&
               link_state().rx.rx_buffer[link_state().rx.rx_pos] == TRAILER) {
            link_state().rx.rx_pos++;
        }
    }
    return link_state().rx.frame_expected != 0 || link_state().rx.rx_pos < link_state().rx.rx_count;
}

u16 unpack_payload(u8* destination) {
    u16 n = get_u16(link_state().rx.frame + 2);
    const u8* payload = link_state().rx.frame + HEADER_SIZE;
    if (link_state().rx.frame[0] & FRAME_COMPRESSED) {
        link_state().rx.frame[0] &= u8(~FRAME_COMPRESSED);
        // The stored plain length is not trusted; the block says how much.
        if (n < 2) {
            return 0;
        }
        return decompress_block(payload + 2, u16(n - 2), destination, MAX_PAYLOAD);
    }
    std::memcpy(destination, payload, n);
    return n;
}
