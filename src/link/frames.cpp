// Frames on the wire: preamble, sync, header, payload, CRC-32, trailer; the
// receiver's byte-at-a-time state machine.
#include "link/frames.h"

#include "link/compress.h"
#include "link/engine.h"
#include "link/extension.h"
#include "link/link_state.h"
#include "link/ports.h"
#include "link/protocol.h"
#include "link/timings.h"
#include "platform/bytes.h"
#include "platform/clock.h"

#include <cassert>
#include <cstring>

constexpr u8 PREAMBLE_BYTE = 0x55;
constexpr u8 TRAILER = 0x1A;
constexpr u16 START_SIZE = 10; // preamble and sync
constexpr u16 HEADER_SIZE = 4; // type, sequence, length
// With a 100-byte payload that is 10 + 4 + 100 + 4 + 1 = 119 bytes on the line.
static_assert(FRAME_OVERHEAD == START_SIZE + HEADER_SIZE + 4 + 1);
// The receive buffer has no room for sync or trailer, since neither is ever stored: 4 + 28,676 + 4
// = 28,684.
static_assert(FRAME_BUFFER_SIZE == HEADER_SIZE + LARGE_PAYLOAD + 4);
static_assert(LEAN_SAVING == START_SIZE - 2 + 1);
constexpr u16 GARBAGE_LIMIT = 16; // noise bytes tolerated before reporting
u16 payload_limit(u8 type) {
    const u8 kind = type & u8(~FRAME_COMPRESSED);
    return kind == REQ_WRITE || kind == MSG_REPLY ? u16(largest_block() + 4) : MAX_PAYLOAD;
}

// The whole frame is always built; a lean one is the same bytes written from the sync pair on and
// stopped before the trailer. The payload must fit payload_limit, which also keeps it inside
// tx_frame.
u16 send_frame(u8 type, u8 seq, const u8* payload, u16 length, u8 form) {
    assert(length <= payload_limit(type));
    u8 tx_frame[LARGE_PAYLOAD + FRAME_OVERHEAD];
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
    // The CRC runs from the type byte to the last payload byte, so a spoilt type, sequence or
    // length fails it too; preamble and sync stay outside.
    put_u32(tail, crc32_update(0, header, u32(HEADER_SIZE + length)));
    tail[4] = TRAILER;
    // Asking for lean is not enough: without EXT_LEAN in force the frame goes whole.
    const bool lean = form == FRAME_LEAN_IN_FORCE && extension_has(EXT_LEAN);
    const u16 size = u16(length + FRAME_OVERHEAD - (lean ? LEAN_SAVING : 0));
    port_write(lean ? tx_frame + START_SIZE - 2 : tx_frame, size);
    return size;
}

void send_payload_frame(u8 type, u8 seq, const u8* payload, u16 length, u8 form) {
    // This has to come before the send: send_pointer and send_length are read only afterwards, and
    // the returned flag is merged into the type.
    u8 flag = prepare_payload(payload, length);
    send_frame(u8(type | flag), seq, link_state().send_pointer, link_state().send_length, form);
}

namespace {

// The frame in rx.frame has all its bytes: whether its CRC holds.
u8 frame_complete(RxState& rx) {
    // The receiver goes back to hunting whether the CRC holds or not. frame_pos and the frame's
    // bytes stay, as the check below and unpack_payload still need them.
    rx.prev_byte = 0;
    rx.frame_expected = 0;
    u16 covered = u16(rx.frame_pos - 4);
    return crc32_update(0, rx.frame, covered) == get_u32(rx.frame + covered) ? FRAME_GOOD
                                                                             : FRAME_BAD;
}

} // namespace

u8 poll_frame() {
    RxState& rx = link_state().rx;
    for (;;) {
        // The port is read only once the buffer is used up, so bytes behind a finished frame wait
        // there for the next call.
        if (rx.rx_pos == rx.rx_count) {
            rx.rx_pos = 0;
            rx.rx_count = port_read(rx.rx_buffer, RX_BUFFER_SIZE);
            if (rx.rx_count == 0) {
                // Silence counts from the last read that brought bytes, and only inside a frame;
                // while hunting, a quiet line is no error.
                if (rx.frame_expected != 0 && ticks_since(rx.rx_tick) > TIMINGS.frame_silence) {
                    rx.frame_expected = 0;
                    return FRAME_BAD;
                }
                return FRAME_NONE;
            }
            rx.rx_tick = ticks_now();
            link_state().bytes_at_speed += rx.rx_count;
        }
        // The body of a frame whose length is known is taken as it came.
        if (rx.frame_expected != 0 && rx.frame_pos >= HEADER_SIZE) {
            const u16 wanted = u16(rx.frame_expected - rx.frame_pos);
            const u16 there = u16(rx.rx_count - rx.rx_pos);
            const u16 n = wanted < there ? wanted : there;
            std::memcpy(rx.frame + rx.frame_pos, rx.rx_buffer + rx.rx_pos, n);
            rx.frame_pos = u16(rx.frame_pos + n);
            rx.rx_pos = u16(rx.rx_pos + n);
            if (rx.frame_pos == rx.frame_expected) {
                return frame_complete(rx);
            }
            continue;
        }
        u8 b = rx.rx_buffer[rx.rx_pos++];
        if (rx.frame_expected == 0) {
            if (rx.prev_byte == SYNC_FIRST && b == SYNC_SECOND) {
                rx.frame_start_tick = rx.rx_tick;
                // Four is a provisional goal: the full size is known only when the length field is
                // in.
                rx.frame_expected = HEADER_SIZE;
                rx.frame_pos = 0;
                rx.garbage_count = 0;
            } else if (b != PREAMBLE_BYTE && b != TRAILER && b != SYNC_FIRST) {
                // The count runs on across calls until a sync pair clears it, so the seventeenth
                // stray byte reports FRAME_BAD, even if they came far apart.
                if (++rx.garbage_count > GARBAGE_LIMIT) {
                    rx.garbage_count = 0;
                    rx.prev_byte = b;
                    return FRAME_BAD;
                }
            }
            rx.prev_byte = b;
            continue;
        }
        rx.frame[rx.frame_pos++] = b;
        if (rx.frame_pos == HEADER_SIZE) {
            u16 n = get_u16(rx.frame + 2);
            // No CRC has vouched for the length yet, so it is bounded before any of the body is
            // collected.
            if (n > payload_limit(rx.frame[0])) {
                // Hunt again from the next byte: the body may hide a real start.
                rx.prev_byte = 0;
                rx.frame_expected = 0;
                return FRAME_BAD;
            }
            // An empty payload gives 8, so the CRC is still collected; 100 bytes give 108.
            rx.frame_expected = u16(n + HEADER_SIZE + 4);
        }
        if (rx.frame_pos == rx.frame_expected) {
            return frame_complete(rx);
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
    // Inside a frame 0x1A is ordinary data and must stay.
    if (link_state().rx.frame_expected == 0) {
        // A trailer left behind a frame is not input worth waiting for.
        while (link_state().rx.rx_pos < link_state().rx.rx_count &&
               link_state().rx.rx_buffer[link_state().rx.rx_pos] == TRAILER) {
            link_state().rx.rx_pos++;
        }
    }
    // Only bytes already read by poll_frame count; the port itself is not asked.
    return link_state().rx.frame_expected != 0 || link_state().rx.rx_pos < link_state().rx.rx_count;
}

u16 unpack_payload(u8* destination, u16 capacity) {
    u16 n = get_u16(link_state().rx.frame + 2);
    const u8* payload = link_state().rx.frame + HEADER_SIZE;
    if (link_state().rx.frame[0] & FRAME_COMPRESSED) {
        // Clearing the flag leaves the plain type for the caller, but allows one unpacking per
        // frame: a second call would copy the block still packed.
        link_state().rx.frame[0] &= u8(~FRAME_COMPRESSED);
        // The stored plain length is not trusted; the block says how much.
        if (n < 2) {
            return 0;
        }
        return decompress_block(payload + 2, u16(n - 2), destination, capacity);
    }
    if (n > capacity) {
        return 0;
    }
    std::memcpy(destination, payload, n);
    return n;
}
