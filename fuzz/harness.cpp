#include "harness.h"

#include "link/compress.h"
#include "link/frames.h"
#include "link/link_state.h"
#include "link/ports.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/platform_state.h"

#include <algorithm>
#include <memory>

Bytes wire_frame(u8 type, u8 seq, const Bytes& payload) {
    u16 n = u16(payload.size());
    Bytes frame(n + 19u, 0x55);
    frame[8] = 0xDE;
    frame[9] = 0xD1;
    frame[10] = type;
    frame[11] = seq;
    put_u16(&frame[12], n);
    std::copy(payload.begin(), payload.end(), frame.begin() + 14);
    put_u32(&frame[14 + n], crc32_update(0, &frame[10], n + 4u));
    frame.back() = 0x1A;
    return frame;
}

void deliver(const u8* bytes, u16 count) {
    std::copy_n(bytes, count, link_state().rx.rx_buffer);
    link_state().rx.rx_pos = 0;
    link_state().rx.rx_count = count;
    link_state().rx.rx_tick = ticks_now();
}

void reset_receiver() {
    link_state().rx = RxState{};
    link_state().current_slot = 0;
    for (PortSlot& slot : link_state().port_slots) {
        slot.saved_count = 0;
    }
}

std::uint64_t fake_ms;

std::uint64_t fake_clock() {
    return fake_ms;
}

void advance_ticks(u16 ticks) {
    fake_ms += 55u * ticks;
}

namespace {

struct ReceiverRun {
    Bytes line;                // sent, not yet delivered
    std::vector<Bytes> frames; // header and payload of each good frame sent
    size_t received = 0;
    bool clean = true; // only good frames so far, delivered without gaps
};

// Polls until the receiver has used up its bytes, checking every frame it
// reports as good.
bool drain(ReceiverRun& run) {
    for (;;) {
        u8 result = poll_frame();
        if (link_state().rx.rx_pos > link_state().rx.rx_count ||
            link_state().rx.frame_pos > FRAME_BUFFER_SIZE) {
            return false;
        }
        if (result == 0) {
            return true;
        }
        if (result == 2) {
            if (run.clean) {
                return false;
            }
            continue;
        }
        if (result != 1) {
            return false;
        }
        u16 n = get_u16(link_state().rx.frame + 2);
        if (n > MAX_PAYLOAD || crc32_update(0, link_state().rx.frame, n + 4u) !=
                                   get_u32(link_state().rx.frame + 4 + n)) {
            return false;
        }
        if (run.clean) {
            if (run.received >= run.frames.size()) {
                return false;
            }
            const Bytes& sent = run.frames[run.received];
            if (sent.size() != n + 4u ||
                !std::equal(sent.begin(), sent.end(), link_state().rx.frame)) {
                return false;
            }
        }
        run.received++;
        u8 unpacked[PAYLOAD_BUFFER_SIZE];
        if (unpack_payload(unpacked) > MAX_PAYLOAD ||
            (link_state().rx.frame[0] & FRAME_COMPRESSED)) {
            return false;
        }
    }
}

bool deliver_line(ReceiverRun& run, size_t piece) {
    for (size_t at = 0; at < run.line.size(); at += piece) {
        deliver(run.line.data() + at, u16(std::min(piece, run.line.size() - at)));
        if (!drain(run)) {
            return false;
        }
    }
    run.line.clear();
    return true;
}

// A payload from the input, padded with a repeating pattern so that some
// of them compress.
Bytes payload_from(const u8* data, size_t size, size_t& i, u16 n) {
    Bytes payload(n);
    size_t have = std::min<size_t>(n, size - i);
    std::copy(data + i, data + i + have, payload.begin());
    for (size_t k = have; k < n; k++) {
        payload[k] = u8('a' + k % 5);
    }
    i += have;
    return payload;
}

} // namespace

// The input is a script of steps, each led by one byte c:
//   00xxxxxx  1 to 64 raw line bytes follow
//   01zlllll  a good frame: type, sequence and a low length byte follow, then
//             the payload; z sends it compressed when that pays
//   10pppppp  deliver what was sent, in pieces of (p + 1) * 32 bytes
//   111sssss  make slot s AND 3 current
//   110ttttt  let t ticks pass and poll
bool fuzz_receiver(const u8* data, size_t size) {
    reset_receiver();
    std::uint64_t (*saved_clock)() = platform_state().clock_source;
    platform_state().clock_source = fake_clock;
    fake_ms = 0;

    ReceiverRun run;
    bool ok = true;
    size_t i = 0;
    while (ok && i < size) {
        u8 c = data[i++];
        switch (c >> 6) {
        case 0: {
            size_t n = std::min<size_t>(1 + (c & 63), size - i);
            run.line.insert(run.line.end(), data + i, data + i + n);
            i += n;
            run.clean = false;
            break;
        }
        case 1: {
            if (size - i < 3) {
                i = size;
                break;
            }
            u8 type = data[i];
            u8 seq = data[i + 1];
            u16 n = u16(((c & 31) << 8 | data[i + 2]) % (MAX_PAYLOAD + 1));
            i += 3;
            Bytes payload = payload_from(data, size, i, n);
            if (c & 32) {
                Bytes packed(2 + MAX_PAYLOAD);
                u16 k = compress_block(payload.data(), n, packed.data() + 2);
                if (k > 0) {
                    put_u16(packed.data(), n);
                    packed.resize(k + 2u);
                    payload = packed;
                    type |= FRAME_COMPRESSED;
                }
            }
            Bytes frame = wire_frame(type, seq, payload);
            run.line.insert(run.line.end(), frame.begin(), frame.end());
            run.frames.emplace_back(frame.begin() + 10, frame.end() - 5);
            break;
        }
        case 2:
            ok = deliver_line(run, std::min<size_t>((c & 63) + 1u, 64) * 32);
            break;
        default:
            if (c & 32) {
                // The slot's saved bytes are to be read before anything new.
                select_port(c & 3);
                run.clean = false;
                ok = drain(run);
            } else {
                advance_ticks(c & 31);
                // A pause inside a frame may end it.
                run.clean = run.clean && ((c & 31) == 0 || link_state().rx.frame_expected == 0);
                ok = drain(run);
            }
            break;
        }
    }
    ok = ok && deliver_line(run, RX_BUFFER_SIZE);
    if (ok && run.clean && run.received != run.frames.size()) {
        ok = false;
    }
    // Silence ends any frame left half collected.
    advance_ticks(10);
    ok = ok && drain(run) && link_state().rx.frame_expected == 0;
    platform_state().clock_source = saved_clock;
    return ok;
}

u16 decode_exact(const Bytes& block, u16 capacity, Bytes* plain) {
    std::unique_ptr<u8[]> in(new u8[block.size()]);
    std::copy(block.begin(), block.end(), in.get());
    std::unique_ptr<u8[]> out(new u8[capacity]);
    u16 n = decompress_block(in.get(), u16(block.size()), out.get(), capacity);
    if (plain) {
        plain->assign(out.get(), out.get() + std::min(n, capacity));
    }
    return n;
}

Bytes encode_exact(const Bytes& plain) {
    std::unique_ptr<u8[]> in(new u8[plain.size()]);
    std::copy(plain.begin(), plain.end(), in.get());
    std::unique_ptr<u8[]> out(new u8[plain.size() > 2 ? plain.size() - 2 : 0]);
    u16 k = compress_block(in.get(), u16(plain.size()), out.get());
    return Bytes(out.get(), out.get() + k);
}

// Two leading bytes give the destination's capacity; the rest is decoded as
// a block, and compressed and decoded again as a payload.
bool fuzz_codec(const u8* data, size_t size) {
    if (size < 2) {
        return true;
    }
    u16 capacity = u16(get_u16(data) % (MAX_PAYLOAD + 1));
    Bytes input(data + 2, data + std::min<size_t>(size, 2 + MAX_PAYLOAD));
    if (decode_exact(input, capacity) > capacity) {
        return false;
    }
    Bytes block = encode_exact(input);
    Bytes back;
    return block.empty() ||
           (block.size() + 2 <= input.size() &&
            decode_exact(block, u16(input.size()), &back) == input.size() && back == input);
}
