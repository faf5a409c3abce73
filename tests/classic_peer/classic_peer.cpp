// The classic peer's line: frames and their CRC, the decoder, the engine
// and its requests.
#include "classic_peer/classic_peer.h"
#include "classic_peer/classic_service.h"
#include "classic_peer/peer_bytes.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace classic {

namespace {

constexpr u8 SIGNATURE[4] = {'V', 'R', 'K', 0x01};
constexpr u8 SYNC_FIRST = 0xDE;
constexpr u8 SYNC_SECOND = 0xD1;
constexpr u8 PREAMBLE = 0x55;
constexpr u8 TRAILER = 0x1A;
// Bytes around the payload: 8 of preamble, 2 of sync, type, sequence number, 2 of length, 4 of CRC
// and the trailer, 19 in all.
constexpr u16 FRAME_EXTRA = 19;
constexpr std::uint64_t TICK_MS = 55;
constexpr u8 TOP_SPEED_INDEX = 7;
constexpr u16 ECHO_SIZE = 1024;
constexpr int ECHOES = 3;

enum : u8 { POLL_NOTHING = 0, POLL_GOOD = 1, POLL_BAD = 2 };

u16 now(const Peer& p) {
    return peer_now(p);
}

// The 16-bit subtraction stays right when the tick counter wraps: from 65530 to 4 gives 10. Spans
// of 65536 ticks, about an hour, or more cannot be told from shorter ones.
u16 since(const Peer& p, u16 then) {
    return u16(now(p) - then);
}

// Waits for input or the next tick, as the main loop's poll comes round.
void wait_a_tick(Peer& p) {
    const std::uint64_t ms = p.line.now_ms(p.line.context);
    // The time left to the next tick boundary, 1 to 55 ms: at 130 ms it is 55 - 20 = 35.
    p.line.wait(p.line.context, int(TICK_MS - ms % TICK_MS));
}

// Counts tick boundaries, so the first tick may be a short one: 5 ticks from 130 ms, which is in
// tick 2, end at tick 7, after 255 ms. Input is not read meanwhile.
void wait_ticks(Peer& p, u16 n) {
    const u16 start = now(p);
    while (since(p, start) < n) {
        const std::uint64_t ms = p.line.now_ms(p.line.context);
        p.line.pause(p.line.context, int(TICK_MS - ms % TICK_MS));
    }
}

// The seed is also the result, modulo 65536. A seed of 0 is no dead end: the next value is 13849.
u16 rand16(Peer& p) {
    p.rand_seed = u16(p.rand_seed * 25173u + 13849u);
    return p.rand_seed;
}

void send_frame(Peer& p, u8 type, u8 seq, const u8* payload, u16 n) {
    // Filling the whole frame with the preamble byte sets its first 8 bytes; the rest is
    // overwritten below.
    std::vector<u8> f(size_t(n) + FRAME_EXTRA, PREAMBLE);
    f[8] = SYNC_FIRST;
    f[9] = SYNC_SECOND;
    f[10] = type;
    f[11] = seq;
    put16(&f[12], n);
    if (n > 0) {
        std::memcpy(&f[14], payload, n);
    }
    // The CRC covers type, sequence number, length and payload, but neither preamble nor sync. A
    // hello of 8 bytes has its CRC at 22 and its trailer at 26.
    put32(&f[14 + n], crc32_update(0, &f[10], size_t(n) + 4));
    f[18 + n] = TRAILER;
    p.line.write(p.line.context, f.data(), int(f.size()));
}

void send_error(Peer& p, u8 seq, u8 code) {
    send_frame(p, MSG_ERROR, seq, &code, 1);
}

// Decodes byte by byte and returns at the first complete frame or error, leaving the remaining
// bytes in rx_buffer for the next call. frame_expected holds the state: 0 while looking for the
// sync pair, 4 while the header comes in, then the full length. A half-received frame is kept
// between calls.
u8 poll_frame(Peer& p) {
    for (;;) {
        if (p.rx_pos == p.rx_count) {
            p.rx_pos = 0;
            const int n = p.line.read(p.line.context, p.rx_buffer, int(sizeof p.rx_buffer));
            p.rx_count = n > 0 ? n : 0;
            if (p.rx_count == 0) {
                // A frame that stops partway is given up after more than 9 silent ticks; otherwise
                // the decoder would take the next frame's bytes as its rest.
                if (p.frame_expected != 0 && since(p, p.rx_tick) > 9) {
                    p.frame_expected = 0;
                    return POLL_BAD;
                }
                return POLL_NOTHING;
            }
            p.rx_tick = now(p);
        }
        const u8 b = p.rx_buffer[p.rx_pos++];
        if (p.frame_expected == 0) {
            if (p.prev_byte == SYNC_FIRST && b == SYNC_SECOND) {
                p.frame_expected = 4;
                p.frame_pos = 0;
                p.garbage_count = 0;
            } else if (b != PREAMBLE && b != TRAILER && b != SYNC_FIRST) {
                // Preamble, trailer and first sync bytes are normal between frames and are not
                // counted. The 17th other byte without a sync pair reports a bad line.
                if (++p.garbage_count > 16) {
                    p.garbage_count = 0;
                    p.prev_byte = b;
                    return POLL_BAD;
                }
            }
            p.prev_byte = b;
            continue;
        }
        p.frame[p.frame_pos++] = b;
        if (p.frame_pos == 4) {
            const u16 n = get16(p.frame + 2);
            // Checked before any payload byte is stored, since this length decides how much is
            // written to the frame buffer.
            if (n > MAX_PAYLOAD) {
                p.prev_byte = 0;
                p.frame_expected = 0;
                return POLL_BAD;
            }
            // The 4 header bytes already stored, the payload and the 4 CRC bytes: an empty frame
            // needs 8, a hello 16.
            p.frame_expected = n + 8;
        }
        if (p.frame_pos == p.frame_expected) {
            p.prev_byte = 0;
            p.frame_expected = 0;
            const size_t body = size_t(p.frame_pos) - 4;
            if (crc32_update(0, p.frame, body) != get32(p.frame + body)) {
                return POLL_BAD;
            }
            const u16 n = get16(p.frame + 2);
            // Recorded as it came, so a compressed payload is still packed here and the type still
            // has its flag.
            p.received.push_back({p.frame[0], p.frame[1], {p.frame + 4, p.frame + 4 + n}});
            return POLL_GOOD;
        }
    }
}

// poll_frame returns at the end of the CRC, which leaves the trailer in the buffer. Trailers are
// skipped here so that a finished frame does not count as new input. Only bytes already read from
// the line are seen.
bool input_pending(Peer& p) {
    while (p.frame_expected == 0 && p.rx_pos < p.rx_count && p.rx_buffer[p.rx_pos] == TRAILER) {
        ++p.rx_pos;
    }
    return p.frame_expected != 0 || p.rx_pos < p.rx_count;
}

// The received frame's payload, plain, into the payload buffer.
u16 unpack_payload(Peer& p) {
    const u16 n = get16(p.frame + 2);
    if (p.frame[0] & FRAME_COMPRESSED) {
        // The flag is cleared in the frame itself, so unpacking the same frame twice would take
        // the packed bytes as plain ones.
        p.frame[0] &= u8(~FRAME_COMPRESSED);
        // The block starts after 2 further bytes of the payload. A payload too short for them, or
        // a block that fails to unpack, gives length 0.
        return n < 2 ? 0 : decompress_block(p.frame + 6, u16(n - 2), p.payload, MAX_PAYLOAD);
    }
    std::memcpy(p.payload, p.frame + 4, n);
    return n;
}

void set_link_speed(Peer& p, u8 index) {
    p.current_speed_index = index;
    p.line.set_speed(p.line.context, index);
    // Bytes received at the old speed are dropped with any half frame, and the silence timers
    // start afresh.
    p.rx_pos = p.rx_count = 0;
    p.frame_expected = 0;
    p.last_frame_tick = now(p);
}

void show_connection_state(Peer& p) {
    p.remote_list_state = 0;
    // With 0 the leader's first listing is normally due at once, while the follower's has to wait
    // until more than 9 ticks have passed. This keeps their first requests apart.
    p.last_exchange_at = p.is_leader ? 0 : now(p);
    if (p.connected) {
        ++p.connections;
    } else {
        ++p.losses;
    }
}

// Also used when no link is up: it then counts no loss but still ends a follower's test and
// returns to speed 0, where hellos are exchanged.
void connection_lost(Peer& p) {
    if (p.connected) {
        // Cleared first, because show_connection_state reads it to choose between counting a
        // connection and a loss.
        p.connected = 0;
        finish_service_file(p, 0);
        show_connection_state(p);
    }
    p.error_score = 0;
    p.follower_testing = 0;
    set_link_speed(p, 0);
}

u16 reply_wait(const Peer& p, u8 type) {
    const u16 extra = p.is_leader ? 0 : 5;
    if (type >= REQ_LIST) {
        return p.is_leader ? 90 : 95;
    }
    if (type == MSG_ECHO) {
        // Slower speeds get more time for the echo: the leader waits 52 ticks at index 0, 22 at
        // index 2 and 12 from index 6 on.
        return u16((40 >> p.current_speed_index) + 12 + extra);
    }
    return u16(18 + extra);
}

// A good frame met while waiting for a reply that is not the reply.
void answer_foreign_frame(Peer& p) {
    const u8 type = p.frame[0];
    const u8 seq = p.frame[1];
    if (type == MSG_HELLO || type == MSG_GOODBYE) {
        // The other side has given up the link, so this side drops it too; transact notices that
        // and stops waiting.
        if (p.connected) {
            connection_lost(p);
        }
    } else if (type == MSG_PING) {
        send_frame(p, MSG_REPLY, seq, nullptr, 0);
    } else if ((type & 0x7F) < MSG_REPLY) {
        // Requests are not served while a reply is awaited; the busy answer tells the other side
        // to try again.
        send_error(p, seq, ERR_BUSY);
    }
}

// The reply may still come after a garbled frame, so this listens on until the line has been quiet
// for 5 ticks, or 36 ticks have passed in all. Other frames are dropped here without an answer.
bool await_reply_after_garble(Peer& p) {
    const u16 start = now(p);
    u16 quiet = start;
    for (;;) {
        if (since(p, quiet) >= 5 || since(p, start) >= 36) {
            return false;
        }
        const u8 r = poll_frame(p);
        if (r == POLL_GOOD && p.frame[1] == p.request_seq && (p.frame[0] & 0x7F) == MSG_REPLY) {
            return true;
        }
        if (r != POLL_NOTHING) {
            quiet = now(p);
        } else {
            wait_a_tick(p);
        }
    }
}

// One request in the payload buffer to the other computer, and its answer.
i16 transact(Peer& p, u8 type, u16 n) {
    u8 attempts = type >= REQ_LIST ? 5 : 3;
    int busy_retries = 0;
    const u8 was_connected = p.connected;
    const u16 wait = reply_wait(p, type);
    if (type >= REQ_LIST && !p.connected) {
        return -ERR_NO_LINK;
    }
    // The follower gives way: when input is already waiting, it reports busy before sending, so
    // that the caller can serve the leader first.
    if (type >= REQ_LIST && !p.is_leader && input_pending(p)) {
        p.last_exchange_at = now(p);
        return -ERR_BUSY;
    }
    ++p.request_seq;
    // Repeats are sent from this copy, since the payload buffer is shared with replies and served
    // requests.
    const std::vector<u8> request(p.payload, p.payload + n);
    for (;;) {
        if (attempts == 0) {
            break;
        }
        --attempts;
        send_frame(p, type, p.request_seq, request.data(), n);
        const u16 start = now(p);
        while (since(p, start) < wait) {
            const u8 r = poll_frame(p);
            if (r == POLL_BAD || (r == POLL_GOOD && p.frame[0] == MSG_GARBLED)) {
                // Each garbled exchange adds 4 and each matching reply takes 1 away. From 0, three
                // in a row give 12, enough to lower the top speed if the request then fails, and
                // seven give 28, which ends the attempts.
                p.error_score = u8(p.error_score + 4);
                if (await_reply_after_garble(p)) {
                    return i16(unpack_payload(p));
                }
                break;
            }
            if (r == POLL_NOTHING) {
                wait_a_tick(p);
                continue;
            }
            p.last_frame_tick = now(p);
            const u8 t = p.frame[0];
            if (p.frame[1] == p.request_seq && (t & 0x7F) >= MSG_REPLY) {
                if (p.error_score > 0) {
                    --p.error_score;
                }
                if (t != MSG_ERROR) {
                    return i16(unpack_payload(p));
                }
                const u8 code = get16(p.frame + 2) > 0 ? p.frame[4] : u8(ERR_FAILED);
                if (code != ERR_BUSY) {
                    return i16(-code);
                }
                if (!p.is_leader) {
                    p.last_exchange_at = now(p);
                    return -ERR_BUSY;
                }
                if (++busy_retries > 10) {
                    return -ERR_BUSY;
                }
                wait_ticks(p, 3);
                // A busy answer does not use up an attempt. The leader's limit is busy_retries
                // instead: the 11th busy answer is returned to the caller.
                ++attempts;
                break;
            }
            answer_foreign_frame(p);
            if (was_connected && !p.connected) {
                return -ERR_NO_LINK;
            }
            // The two requests have crossed: the leader's has been answered above, and the
            // follower gives up its own.
            if (!p.is_leader && (t & 0x7F) >= REQ_LIST && (t & 0x7F) <= 31) {
                p.last_exchange_at = now(p);
                return -ERR_BUSY;
            }
        }
        if (p.error_score > 24) {
            break;
        }
    }
    if (p.error_score > 10 && p.current_speed_index > 0 && p.connected) {
        // The next negotiation then starts at least one step below the speed that failed.
        p.max_speed_index = u8(p.current_speed_index - 1);
    }
    if (p.connected) {
        connection_lost(p);
    }
    return -ERR_NO_LINK;
}

void send_hellos(Peer& p) {
    send_frame(p, MSG_HELLO, 0, p.hello, 8);
    p.last_hello_tick = now(p);
    // A random 7 to 14 ticks, so that two idle sides do not keep sending their hellos at the same
    // moment.
    p.hello_interval = u16(7 + ((rand16(p) >> 8) & 7));
}

bool speed_test(Peer& p) {
    for (int i = 0; i < ECHOES; ++i) {
        for (u16 k = 0; k < ECHO_SIZE / 2; ++k) {
            put16(p.payload + 2 * k, rand16(p));
        }
        // Taken before the exchange, because the echoed bytes replace the sent ones in the same
        // buffer.
        const u32 expected = crc32_update(0, p.payload, ECHO_SIZE);
        if (transact(p, MSG_ECHO, ECHO_SIZE) != ECHO_SIZE ||
            crc32_update(0, p.payload, ECHO_SIZE) != expected) {
            return false;
        }
    }
    // This ping is more than a check: it is what makes the follower leave its test and count
    // itself connected.
    return transact(p, MSG_PING, 0) == 0;
}

// Run by the side with the higher id. It offers a speed at index 0, switches, tests it and, on
// failure, goes back to index 0 and offers the next lower one. The link counts as connected after
// a passed test; an offer without a valid answer ends the attempt.
void negotiate_speed(Peer& p) {
    u8 sp = std::min({p.max_speed_index, p.peer_hello[5], TOP_SPEED_INDEX});
    p.is_leader = 1;
    for (;;) {
        std::memcpy(p.payload, p.hello, 8);
        p.payload[8] = sp;
        if (transact(p, MSG_SPEED, 9) != 8) {
            break;
        }
        std::memcpy(p.peer_hello, p.payload, 8);
        // Gives the follower time to switch, which it does after sending its answer at the old
        // speed.
        wait_ticks(p, 5);
        set_link_speed(p, sp);
        if (speed_test(p)) {
            p.connected = 1;
            p.error_score = 0;
            show_connection_state(p);
            return;
        }
        set_link_speed(p, 0);
        p.error_score = 0;
        if (sp > 0 && p.max_speed_index >= sp) {
            p.max_speed_index = u8(sp - 1);
        }
        if (sp == 0) {
            break;
        }
        --sp;
        // Longer than the 27 silent ticks after which a follower under test returns to index 0, so
        // the next offer finds both sides at the same speed.
        wait_ticks(p, 32);
    }
    p.last_hello_tick = now(p);
}

void receive_hello(Peer& p, const u8* payload, u16 n) {
    if (p.connected) {
        connection_lost(p);
    }
    // A follower under test ignores hellos, so that a stray one cannot start a second negotiation.
    if (p.follower_testing || n < 8 || payload[0] != SIGNATURE[0] || payload[1] != SIGNATURE[1]) {
        return;
    }
    // Equal ids cannot decide who leads, so this side draws a new one and leaves the decision to a
    // later hello.
    if (get16(payload + 6) == get16(p.hello + 6)) {
        put16(p.hello + 6, rand16(p));
        return;
    }
    // Copied before anything else is received, because payload points into the frame buffer that
    // poll_frame overwrites.
    std::memcpy(p.peer_hello, payload, 8);
    p.hello[5] = p.max_speed_index;
    // With ids 500 and 300 the side with 500 negotiates. The other answers with its own hello,
    // from which the first learns that it is to lead.
    if (get16(p.hello + 6) > get16(p.peer_hello + 6)) {
        negotiate_speed(p);
    } else {
        send_frame(p, MSG_HELLO, 0, p.hello, 8);
    }
}

void accept_speed(Peer& p, u8 seq, const u8* payload, u16 n) {
    if (p.connected) {
        connection_lost(p);
    }
    // The offer is the leader's 8 hello bytes and the speed index; a bad one gets no reply.
    if (n < 9 || payload[8] > TOP_SPEED_INDEX) {
        return;
    }
    std::memcpy(p.peer_hello, payload, 8);
    const u8 k = payload[8];
    p.hello[5] = p.max_speed_index;
    // Must go out before the speed changes, as the leader still listens at the old one.
    send_frame(p, MSG_REPLY, seq, p.hello, 8);
    p.is_leader = 0;
    p.follower_testing = 1;
    set_link_speed(p, k);
}

void serve_frame(Peer& p, u8 type, u8 seq) {
    if (!p.connected) {
        return;
    }
    const u16 n = unpack_payload(p);
    // While peer_fetch runs, the other side's requests are answered busy, apart from those for a
    // listing or the current directory.
    const i16 result = p.refuse_requests && type != REQ_LIST && type != REQ_CURDIR
                           ? i16(-ERR_BUSY)
                           : serve_request(p, type, n);
    if (result >= 0) {
        send_frame(p, MSG_REPLY, seq, p.payload, u16(result));
    } else {
        send_error(p, seq, u8(-result));
    }
}

void dispatch_frame(Peer& p) {
    p.last_frame_tick = now(p);
    const u8 type = p.frame[0] & 0x7F;
    const u8 seq = p.frame[1];
    const u16 n = get16(p.frame + 2);
    // Still packed if the sender compressed it: hello and speed frames are read as they stand,
    // while echoes and requests go through unpack_payload.
    const u8* payload = p.frame + 4;
    switch (type) {
    case MSG_HELLO:
        receive_hello(p, payload, n);
        return;
    case MSG_SPEED:
        accept_speed(p, seq, payload, n);
        return;
    case MSG_ECHO: {
        const u16 echoed = unpack_payload(p);
        send_frame(p, MSG_REPLY, seq, p.payload, echoed);
        return;
    }
    case MSG_PING:
        send_frame(p, MSG_REPLY, seq, nullptr, 0);
        // The leader's ping after its echoes ends the test. The reply has already gone out, so
        // both sides come to count as connected.
        if (p.follower_testing) {
            p.error_score = 0;
            p.follower_testing = 0;
            p.connected = 1;
            show_connection_state(p);
        }
        return;
    case MSG_GOODBYE:
        connection_lost(p);
        return;
    default:
        break;
    }
    // A reply that arrives here is late, since transact takes those it waits for, and is dropped.
    if (type >= MSG_REPLY) {
        return;
    }
    serve_frame(p, type, seq);
}

// Handles at most one frame per call; the timers below are looked at only when no good frame came.
void link_step(Peer& p) {
    const u8 r = poll_frame(p);
    if (r == POLL_GOOD) {
        dispatch_frame(p);
        return;
    }
    // At most one notice in 5 ticks, so that a noisy line is not filled with them.
    if (r == POLL_BAD && (p.connected || p.follower_testing) &&
        since(p, p.last_garble_notice_tick) > 4) {
        send_frame(p, MSG_GARBLED, 0, nullptr, 0);
        p.last_garble_notice_tick = now(p);
    }
    if (p.connected) {
        if (p.is_leader) {
            // About 2 seconds of silence make the leader ping, and an unanswered ping drops the
            // link inside transact. The follower just listens and waits four times as long, 144
            // ticks or about 8 seconds.
            if (since(p, p.last_frame_tick) > 36) {
                transact(p, MSG_PING, 0);
            }
        } else if (since(p, p.last_frame_tick) > 144) {
            connection_lost(p);
        }
    } else if (p.follower_testing) {
        if (since(p, p.last_frame_tick) > 27) {
            connection_lost(p);
        }
    } else if (since(p, p.last_hello_tick) > p.hello_interval) {
        send_hellos(p);
    }
}

// A request that the other computer may answer busy: served meanwhile, and
// sent again after a pause, as a waiting copy sends it again.
i16 patient_request(Peer& p, u8 type, u16 n) {
    constexpr int TRIES = 20;
    constexpr u16 PAUSE_TICKS = 10;
    const std::vector<u8> request(p.payload, p.payload + n);
    i16 r = -ERR_BUSY;
    for (int i = 0; i < TRIES && r == -ERR_BUSY; ++i) {
        // Restored for each try, since serving the other side during the pause uses the same
        // buffer.
        std::memcpy(p.payload, request.data(), n);
        r = transact(p, type, n);
        const u16 start = now(p);
        while (r == -ERR_BUSY && since(p, start) < PAUSE_TICKS) {
            link_step(p);
            wait_a_tick(p);
        }
    }
    return r;
}

i16 list_pages(Peer& p, const std::string& path, std::vector<PeerEntry>& entries) {
    entries.clear();
    u16 start = 0;
    do {
        // The request is the 2-byte start, a zero byte and the path with its terminator, n + 4
        // bytes in all. Paths are cut to 259 bytes.
        put16(p.payload, start);
        p.payload[2] = 0;
        const size_t n = std::min(path.size(), size_t(259));
        std::memcpy(p.payload + 3, path.data(), n);
        p.payload[3 + n] = 0;
        const i16 r = patient_request(p, REQ_LIST, u16(n + 4));
        if (r < 2) {
            return r < 0 ? r : i16(-ERR_FAILED);
        }
        // The reply opens with the start of the next page, and 0 ends the listing.
        start = get16(p.payload);
        // A record has 9 fixed bytes, the name and its terminator, so 10 is the least: a name of 5
        // letters takes 15. The name's length is bounded by the reply, not by trust in its
        // terminator.
        for (int at = 2; at + 10 <= r;) {
            const u8* rec = p.payload + at;
            const size_t name = strnlen(reinterpret_cast<const char*>(rec + 9), size_t(r - at - 9));
            entries.push_back({rec[0], get16(rec + 1), get16(rec + 3), get32(rec + 5),
                               std::string(reinterpret_cast<const char*>(rec + 9), name)});
            at += int(10 + name);
        }
    } while (start != 0);
    return i16(entries.size());
}

// The idle step's listing of the other computer's directory, once after
// each change of the link.
void list_remote_pane(Peer& p) {
    if (!p.config.lists_on_connect) {
        return;
    }
    if (p.connected && p.remote_list_state == 0 && since(p, p.last_exchange_at) > 9) {
        i16 r = 0;
        // The path is asked for once and kept until the link is lost, so a later refresh lists the
        // same directory.
        if (p.remote_path.empty()) {
            r = transact(p, REQ_CURDIR, 0);
            if (r > 0) {
                p.remote_path.assign(reinterpret_cast<const char*>(p.payload),
                                     strnlen(reinterpret_cast<const char*>(p.payload),
                                             std::min<size_t>(size_t(r), 259)));
            }
        }
        if (!p.remote_path.empty() || r >= 0) {
            const i16 listed = list_pages(p, p.remote_path, p.remote_entries);
            // 1 is listed and 3 is failed; busy goes back to 0, so the listing is tried again
            // after another pause.
            p.remote_list_state = listed >= 0 ? 1 : listed == -ERR_BUSY ? 0 : 3;
        }
        p.last_exchange_at = now(p);
    } else if (!p.connected && p.remote_list_state != 2) {
        p.remote_list_state = 2;
        p.remote_path.clear();
    }
    if (p.peer_changes != 0 && since(p, p.last_exchange_at) > 18) {
        if (p.peer_changes & 1) {
            p.remote_list_state = 0;
        }
        p.peer_changes = 0;
    }
}

// Faster links read bigger pieces: 512 bytes at index 0, 4096 from index 3 on.
u16 block_size(const Peer& p) {
    constexpr u16 blocks[4] = {512, 1024, 2048, 4096};
    return blocks[std::min<u8>(p.current_speed_index, 3)];
}

// Table of the common reflected CRC-32, built on the first call and then shared.
const std::array<u32, 256>& crc_table() {
    static const std::array<u32, 256> table = [] {
        std::array<u32, 256> t{};
        for (u32 i = 0; i < 256; ++i) {
            u32 c = i;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            }
            t[i] = c;
        }
        return t;
    }();
    return table;
}

// Length bytes continue a 4-bit length while they are 255.
bool read_length(const u8* block, u16 size, size_t& in, size_t& length) {
    if (length != 15) {
        return true;
    }
    for (;;) {
        if (in >= size) {
            return false;
        }
        const u8 b = block[in++];
        length += b;
        if (b != 255) {
            return true;
        }
    }
}

} // namespace

u16 peer_now(const Peer& p) {
    return u16(p.line.now_ms(p.line.context) / TICK_MS);
}

bool known_type(u8 type) {
    const u8 t = type & 0x7F;
    return (t >= MSG_HELLO && t <= MSG_GOODBYE) || (t >= REQ_LIST && t <= REQ_CURDIR) ||
           (t >= MSG_REPLY && t <= MSG_GARBLED);
}

// The inversion at both ends lets calls be chained: passing the result for one piece as crc for
// the next gives the CRC of both together. Start with 0.
u32 crc32_update(u32 crc, const u8* bytes, size_t count) {
    const std::array<u32, 256>& table = crc_table();
    crc = ~crc;
    for (size_t i = 0; i < count; ++i) {
        crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

// Unpacks a block of literal runs and back references, laid out as in LZ4. Each token has the
// literal count in its high 4 bits and the match length less 4 in its low ones. A valid block ends
// right after literals; malformed input or output beyond capacity gives 0.
u16 decompress_block(const u8* block, u16 size, u8* dst, u16 capacity) {
    size_t in = 0;
    size_t out = 0;
    for (;;) {
        if (in >= size) {
            return 0;
        }
        const u8 token = block[in++];
        size_t literals = token >> 4;
        if (!read_length(block, size, in, literals) || literals > size_t(capacity) - out ||
            literals > size_t(size) - in) {
            return 0;
        }
        std::memcpy(dst + out, block + in, literals);
        out += literals;
        in += literals;
        if (in == size) {
            return u16(out);
        }
        if (size - in < 2) {
            return 0;
        }
        const size_t offset = get16(block + in);
        in += 2;
        size_t match = token & 15;
        if (!read_length(block, size, in, match)) {
            return 0;
        }
        match += 4;
        if (match > size_t(capacity) - out || offset > out || offset == 0) {
            return 0;
        }
        // Copied forwards byte by byte because a match may overlap its own output: offset 1 with
        // length 5 repeats the last byte five times, which memcpy could not do.
        for (size_t i = 0; i < match; ++i, ++out) {
            dst[out] = dst[out - offset];
        }
    }
}

// Takes the complete frames out of a captured stream and leaves an unfinished tail in s, so the
// caller can append more bytes and call again.
std::vector<PeerFrame> scan_frames(std::vector<u8>& s) {
    std::vector<PeerFrame> frames;
    size_t i = 0;
    while (i + 6 <= s.size()) {
        if (s[i] != SYNC_FIRST || s[i + 1] != SYNC_SECOND) {
            ++i;
            continue;
        }
        const u8* body = s.data() + i + 2;
        const u16 n = get16(body + 2);
        if (n > MAX_PAYLOAD) {
            ++i;
            continue;
        }
        // The rest of this frame has not arrived; stopping here keeps it from its sync bytes on.
        if (i + 2 + 4 + n + 4 > s.size()) {
            break;
        }
        if (crc32_update(0, body, size_t(n) + 4) != get32(body + 4 + n)) {
            // Moves on by a single byte, not a whole frame, as the sync pair may have been chance
            // and a real frame may start inside.
            ++i;
            continue;
        }
        frames.push_back({body[0], body[1], {body + 4, body + 4 + n}});
        i += 2 + 4 + size_t(n) + 4;
    }
    s.erase(s.begin(), s.begin() + long(i));
    return frames;
}

void peer_start(Peer& p, const PeerConfig& config, const PeerLine& line) {
    p.config = config;
    p.line = line;
    // Needs p.line to be set, as the tick comes from its clock; set_link_speed below needs it too.
    p.rand_seed = now(p);
    p.max_speed_index = config.max_speed_index;
    std::memcpy(p.hello, SIGNATURE, sizeof SIGNATURE);
    p.hello[4] = config.kind;
    p.hello[5] = p.max_speed_index;
    put16(p.hello + 6, config.id);
    set_link_speed(p, 0);
    p.last_hello_tick = now(p);
}

void peer_idle(Peer& p) {
    link_step(p);
    list_remote_pane(p);
}

void peer_wait(Peer& p) {
    wait_a_tick(p);
}

void peer_goodbye(Peer& p) {
    if (p.connected) {
        // Sent before connection_lost, which returns the line to speed 0, where the other side
        // would not be listening.
        send_frame(p, MSG_GOODBYE, 0, nullptr, 0);
    }
    connection_lost(p);
    p.last_hello_tick = now(p);
}

i16 peer_list(Peer& p, const char* path, std::vector<PeerEntry>& entries) {
    return list_pages(p, path, entries);
}

// Opens the file, then reads it piece by piece until the announced size is reached. Returns 0 or a
// negative code; after a failed read, bytes holds what came before it.
i16 peer_fetch(Peer& p, const char* path, std::vector<u8>& bytes) {
    bytes.clear();
    p.refuse_requests = 1;
    const size_t n = std::min(std::strlen(path), size_t(259));
    std::memcpy(p.payload, path, n);
    p.payload[n] = 0;
    i16 r = patient_request(p, REQ_OPEN, u16(n + 1));
    // The reply to an open has exactly 9 bytes, with the file's size in the last 4.
    if (r == 9) {
        const u32 size = get32(p.payload + 5);
        while (bytes.size() < size) {
            // Each read names its offset, so a reply shorter than the block asked for is continued
            // where it ended.
            put32(p.payload, u32(bytes.size()));
            put16(p.payload + 4, block_size(p));
            r = patient_request(p, REQ_READ, 6);
            // The reply repeats the offset before the data. One without data must count as failed,
            // or the loop would ask for the same offset for ever.
            if (r <= 4 || get32(p.payload) != bytes.size()) {
                r = r < 0 ? r : i16(-ERR_FAILED);
                break;
            }
            bytes.insert(bytes.end(), p.payload + 4, p.payload + r);
        }
        r = r < 0 ? r : i16(0);
    } else if (r >= 0) {
        r = -ERR_FAILED;
    }
    // Reached on success and failure alike, so that the other side's requests are served again.
    p.refuse_requests = 0;
    return r;
}

} // namespace classic
