#include "link/window.h"

#include "link/compress.h"
#include "link/engine.h"
#include "link/frames.h"
#include "link/link_state.h"
#include "link/ports.h"
#include "link/protocol.h"
#include "link/timings.h"
#include "link/transact.h"
#include "platform/bytes.h"
#include "platform/clock.h"

#include <cassert>
#include <cstring>

namespace {

// New requests go while what is already queued crosses in less than this:
// enough to keep the line busy over a round trip and an adapter's latency
// timer, and little enough that a write never waits long for room and a
// failure is soon known. Two requests always may: a large block alone
// crosses in longer, and the line would stand still while its reply
// comes.
constexpr std::uint64_t BACKLOG_MS = 150;
constexpr u8 ALWAYS_IN_FLIGHT = 2;
// A line whose garbles have not been worked off by good replies (the
// error score) is failing: one request at a time then, as each failure
// spends an attempt of every request in flight, and the copy's blocks
// shrink before more go at the old size.
constexpr u8 FAILING_SCORE = 8;

RequestWindow& window() {
    return link_state().window;
}

WindowSlot& slot(u8 index) {
    RequestWindow& w = window();
    return w.requests[(w.first + index) % EXT_WINDOW_LIMIT];
}

// The milliseconds a frame of this many bytes takes on the line; 0 on a
// socket.
std::uint64_t line_ms(u16 frame_bytes) {
    const u32 rate = speed_rates[link_state().current_speed_index];
    return port_has_line_rate() ? (std::uint64_t(frame_bytes) * 10000 + rate - 1) / rate : 0;
}

std::uint64_t later(std::uint64_t a, std::uint64_t b) {
    return a > b ? a : b;
}

// The frame starts to cross once what went before it has; its reply once
// the frame has crossed and the replies before it have come.
void send_slot(WindowSlot& s) {
    RequestWindow& w = window();
    const std::uint64_t now = clock_ms();
    const u16 frame_bytes = send_frame(s.type, s.seq, s.frame, s.length,
                                       s.attempts == 0 ? FRAME_LEAN_IN_FORCE : FRAME_WHOLE);
    ++s.attempts;
    s.refused = 0;
    w.line_free_ms = later(w.line_free_ms, now) + line_ms(frame_bytes);
    s.crossed_ms = w.line_free_ms;
    w.replies_free_ms =
        later(w.replies_free_ms, s.crossed_ms) + line_ms(u16(s.reply_expected + FRAME_OVERHEAD));
    s.answer_ms = w.replies_free_ms;
}

// The bytes a full reply to this request takes: a read's, the block it
// asks for behind its offset; the CRCs of REQ_XCRC's ranges (its count at
// 12); the rest are short.
u16 expected_reply(u8 type, const u8* request, u16 length) {
    if (type == REQ_XCRC && length >= 14) {
        const u32 crcs = 4u * get_u16(request + 12);
        return u16(crcs < MAX_PAYLOAD ? crcs : MAX_PAYLOAD);
    }
    if (type != REQ_READ || length < 6) {
        return 0;
    }
    const u16 count = get_u16(request + 4);
    return u16(4 + (count < largest_block() ? count : largest_block()));
}

WindowSlot* unanswered_slot(u8 seq) {
    for (u8 i = 0; i < window().count; ++i) {
        WindowSlot& s = slot(i);
        if (!s.answered && s.seq == seq) {
            return &s;
        }
    }
    return nullptr;
}

WindowSlot* oldest_unanswered() {
    for (u8 i = 0; i < window().count; ++i) {
        if (!slot(i).answered) {
            return &slot(i);
        }
    }
    return nullptr;
}

bool stop_counts() {
    const LinkState& link = link_state();
    return should_stop() && (link.stop_serial != window().stops_before || link.stop_is_final);
}

// Sends every unanswered request again, the oldest first, and closes the
// window until it has drained. A failure (a garble, a timeout) spends an
// attempt of each; busy answers are asked again after the busy pause, as
// transact asks them. 0, or minus an error code for the window.
i16 send_unanswered_again(bool failed) {
    RequestWindow& w = window();
    u8 unanswered = 0;
    for (u8 i = 0; i < w.count; ++i) {
        if (slot(i).answered) {
            continue;
        }
        ++unanswered;
        if (failed && slot(i).attempts >= TIMINGS.request_attempts) {
            return attempts_ran_out();
        }
    }
    if (failed) {
        link_state().attempts_failed += unanswered;
        if (line_given_up() || stop_counts()) {
            return attempts_ran_out();
        }
    } else {
        if (++w.busy_retries > TIMINGS.busy_retries) {
            WindowSlot* s = oldest_unanswered();
            s->answered = 1;
            s->result = -ERR_BUSY;
            w.closed = 1;
            w.busy = 0;
            return 0;
        }
        wait_ticks(TIMINGS.busy_pause);
    }
    for (u8 i = 0; i < w.count; ++i) {
        if (!slot(i).answered) {
            send_slot(slot(i));
        }
    }
    w.garbled = 0;
    w.busy = 0;
    w.closed = 1;
    return 0;
}

// Nothing came: the unanswered are sent again once a garble's quiet has
// passed after the last of them crossed, once every one was answered busy,
// or when the oldest has waited its reply's time.
i16 act_on_silence() {
    RequestWindow& w = window();
    const std::uint64_t now = clock_ms();
    WindowSlot* oldest = oldest_unanswered();
    bool all_refused = oldest != nullptr;
    for (u8 i = 0; i < w.count; ++i) {
        all_refused = all_refused && (slot(i).answered || slot(i).refused);
    }
    const bool crossed = now >= w.line_free_ms;
    if ((w.garbled || w.busy) && crossed && now - w.heard_ms >= TIMINGS.garble_quiet * TICK_MS) {
        return send_unanswered_again(w.garbled);
    }
    if (w.busy && !w.garbled && all_refused) {
        return send_unanswered_again(false);
    }
    const std::uint64_t due = oldest->answer_ms + reply_wait(oldest->type & 0x7F) * TICK_MS;
    if (now >= due) {
        if (link_state().connected && !w.waiting_shown &&
            oldest->attempts < TIMINGS.request_attempts) {
            w.waiting_shown = 1;
            show_waiting_status(true);
        }
        return send_unanswered_again(true);
    }
    yield_messages();
    wait_for_input();
    return 0;
}

// Takes the reply in rx.frame for a request in flight.
i16 take_reply(WindowSlot& s) {
    RequestWindow& w = window();
    note_reply();
    if (link_state().error_score > 0) {
        --link_state().error_score;
    }
    if (w.waiting_shown && link_state().connected) {
        w.waiting_shown = 0;
        show_waiting_status(false);
    }
    if (link_state().rx.frame[0] != MSG_ERROR) {
        s.result = i16(unpack_payload(s.frame, s.reply_capacity));
        s.answered = 1;
        return 0;
    }
    const i16 error = error_reply_result();
    if (error != -ERR_BUSY) {
        s.result = error;
        s.answered = 1;
        w.closed = 1;
        return 0;
    }
    // A follower gives way at once, as transact does.
    if (!link_state().is_leader) {
        link_state().last_exchange_at = ticks_now();
        return -ERR_BUSY;
    }
    s.refused = 1;
    w.busy = 1;
    return 0;
}

// One frame, or one wait: 0 to go on, or minus an error code that ends the
// window (the connection lost, or a follower giving way).
i16 window_step() {
    RequestWindow& w = window();
    const u8 r = poll_frame_counted();
    if (r == FRAME_BAD || (r == FRAME_GOOD && link_state().rx.frame[0] == MSG_GARBLED)) {
        link_state().error_score = u8(link_state().error_score + 4);
        w.garbled = 1;
        w.heard_ms = clock_ms();
        return 0;
    }
    if (link_state().line_dropped) {
        return attempts_ran_out();
    }
    if (r == FRAME_NONE) {
        return act_on_silence();
    }
    link_state().last_frame_tick = ticks_now();
    w.heard_ms = clock_ms();
    const u8 type = link_state().rx.frame[0];
    if ((type & 0x7F) >= MSG_REPLY) {
        WindowSlot* s = unanswered_slot(link_state().rx.frame[1]);
        return s ? take_reply(*s) : 0;
    }
    answer_foreign_frame();
    if (!link_state().connected) {
        return -ERR_NO_LINK;
    }
    const u8 kind = type & 0x7F;
    if (!link_state().is_leader && kind >= REQ_LIST && kind <= 31) {
        // Give way: the leader has just been told that this side is busy
        // and will send its request again; what is in flight here is
        // dropped, and the caller starts again from what was answered.
        link_state().last_exchange_at = ticks_now();
        return -ERR_BUSY;
    }
    yield_messages();
    return 0;
}

} // namespace

u8 window_size() {
    const Extension& ext = link_state().extension;
    return extension_has(EXT_REQUEST_WINDOW) && ext.window > 1 ? ext.window : 1;
}

bool window_has_room() {
    const RequestWindow& w = window();
    if (w.count == 0) {
        return true;
    }
    if (slot(0).by_transact || w.closed || w.garbled || w.busy || w.count >= window_size() ||
        link_state().error_score >= FAILING_SCORE) {
        return false;
    }
    if (w.count < ALWAYS_IN_FLIGHT) {
        return true;
    }
    const std::uint64_t now = clock_ms();
    const WindowSlot* oldest = oldest_unanswered();
    const std::uint64_t from = oldest ? later(oldest->answer_ms, now) : now;
    return later(w.line_free_ms, w.replies_free_ms) < from + BACKLOG_MS;
}

u8 window_in_flight() {
    return window().count;
}

i16 window_send(u8 type, const u8* request, u16 length) {
    assert(window_has_room() && length <= payload_limit(type) && type >= REQ_LIST);
    RequestWindow& w = window();
    LinkState& link = link_state();
    if (w.count == 0) {
        await_probe();
        if (!link.connected) {
            return -ERR_NO_LINK;
        }
        window_drop();
        w.busy_retries = 0;
        w.stops_before = link.stop_serial;
        w.heard_ms = clock_ms();
        if (window_size() == 1) {
            WindowSlot& s = slot(0);
            s.by_transact = 1;
            s.type = type;
            s.length = length;
            std::memcpy(s.frame, request, length);
            w.count = 1;
            return 0;
        }
        if (follower_should_give_way()) {
            return -ERR_BUSY;
        }
    }
    if (!link.connected) {
        window_drop();
        return -ERR_NO_LINK;
    }
    WindowSlot& s = slot(w.count);
    const u8 flag = prepare_payload(request, length);
    s.reply_capacity = reply_capacity(type);
    s.reply_expected = expected_reply(type, request, length);
    s.by_transact = 0;
    s.type = u8(type | flag);
    s.length = link.send_length;
    std::memcpy(s.frame, link.send_pointer, link.send_length);
    s.seq = ++link.request_seq;
    s.answered = 0;
    s.attempts = 0;
    ++w.count;
    send_slot(s);
    return 0;
}

i16 window_reply(u8* reply) {
    RequestWindow& w = window();
    assert(w.count > 0);
    WindowSlot& oldest = slot(0);
    if (oldest.by_transact) {
        w.count = 0;
        return transact(oldest.type, oldest.frame, oldest.length, reply);
    }
    while (!oldest.answered) {
        const i16 r = window_step();
        if (r < 0) {
            window_drop();
            return r;
        }
    }
    const i16 result = oldest.result;
    if (result > 0) {
        std::memcpy(reply, oldest.frame, size_t(result));
    }
    w.first = u8((w.first + 1) % EXT_WINDOW_LIMIT);
    --w.count;
    if (result < 0) {
        window_drop();
    } else if (w.count == 0) {
        // Drained: open again.
        w.closed = 0;
    }
    return result;
}

void window_drop() {
    RequestWindow& w = window();
    if (w.waiting_shown && link_state().connected) {
        show_waiting_status(false);
    }
    w.count = 0;
    w.first = 0;
    w.closed = 0;
    w.garbled = 0;
    w.busy = 0;
    w.waiting_shown = 0;
}
