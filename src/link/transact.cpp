#include "link/transact.h"

#include "link/compress.h"
#include "link/engine.h"
#include "link/frames.h"
#include "link/link_state.h"
#include "link/ports.h"
#include "link/protocol.h"
#include "link/timings.h"
#include "link/window.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/hooks.h"

#include <cassert>

namespace {

// What one transact call keeps across its attempts.
struct Call {
    u8 attempts;
    u8 busy_retries;
    u8 probe; // transact_probe: no busy retries, and the connection stays
    u8 was_connected;
    u16 reply_wait;
    u32 stops_before;
    // Where the reply goes, and the most it takes.
    u8* reply;
    u16 reply_capacity;
    // An attempt went unanswered while connected: the front was told that
    // this side waits for the other computer.
    u8 waiting_shown;
};

} // namespace

u16 reply_wait(u8 type) {
    u16 wait;
    if (type >= REQ_LIST) {
        wait = TIMINGS.request_reply;
    } else if (type == MSG_ECHO) {
        wait = u16((TIMINGS.echo_at_9600 >> link_state().current_speed_index) + TIMINGS.echo_extra);
    } else {
        wait = TIMINGS.message_reply;
    }
    return link_state().is_leader ? wait : u16(wait + TIMINGS.follower_extra);
}

u16 reply_capacity(u8 type) {
    return type == REQ_READ ? payload_limit(MSG_REPLY) : MAX_PAYLOAD;
}

void answer_foreign_frame() {
    u8 type = link_state().rx.frame[0];
    u8 seq = link_state().rx.frame[1];
    if (type == MSG_HELLO || type == MSG_GOODBYE) {
        if (link_state().connected) {
            connection_lost();
        }
    } else if (type == MSG_PING) {
        send_frame(MSG_REPLY, seq, nullptr, 0);
    } else if ((type & 0x7F) < MSG_REPLY) {
        u8 busy = ERR_BUSY;
        send_frame(MSG_ERROR, seq, &busy, 1);
    }
}

void note_reply() {
    link_state().last_reply_at = ticks_now();
    link_state().replied_at_speed = 1;
}

// A line that brought a whole reply at its speed lately carries the speed:
// its garbles are noise, which more attempts and smaller frames get
// through. A speed the line cannot carry brings none.
bool line_carries_speed() {
    return link_state().replied_at_speed && ticks_since(link_state().last_reply_at) <= TIMINGS.loss;
}

// The answer to this call's request in an error reply. A code missing or
// outside 1 to 3 would read as success or as a lost link: it is a failure.
i16 error_reply_result() {
    u8 code = get_u16(link_state().rx.frame + 2) >= 1 ? link_state().rx.frame[4] : 0;
    if (code < ERR_FAILED || code > ERR_BUSY) {
        return -ERR_FAILED;
    }
    return i16(-code);
}

bool line_given_up() {
    return (link_state().error_score > 24 && !line_carries_speed()) || link_state().line_dropped;
}

bool follower_should_give_way() {
    if (link_state().is_leader) {
        return false;
    }
    // Replies to requests of a window that was dropped come late: they
    // are no request of the leader's, and one still arriving is awaited
    // for its line time. A request of the leader's that comes meanwhile is
    // served, not answered busy: a follower that asks again and again (an
    // idle listing) would otherwise refuse each request the leader sends
    // again, and the leader would never get on.
    const Ticks start = window_size() > 1 ? ticks_now() : 0;
    while (window_size() > 1 && input_pending() && ticks_since(start) <= TIMINGS.garble_quiet) {
        const u8 r = poll_frame_counted();
        if (r == FRAME_NONE) {
            yield_messages();
            wait_for_input();
            continue;
        }
        if (r == FRAME_GOOD && (link_state().rx.frame[0] & 0x7F) < MSG_REPLY) {
            dispatch_frame();
            link_state().last_exchange_at = ticks_now();
            return true;
        }
    }
    if (input_pending()) {
        link_state().last_exchange_at = ticks_now();
        return true;
    }
    return false;
}

i16 attempts_ran_out() {
    // Line errors that let no reply through ended the connection: the next
    // search starts one speed below this one (the loss itself gives back the
    // full speed). Noise at a speed the line carries keeps the speed.
    bool too_fast = link_state().error_score > 10 && !line_carries_speed() &&
                    link_state().current_speed_index > 0 && link_state().connected;
    u8 failed_speed = link_state().current_speed_index;
    if (link_state().connected) {
        connection_lost();
    }
    if (too_fast) {
        link_state().max_speed_index = u8(failed_speed - 1);
    }
    return -ERR_NO_LINK;
}

namespace {

bool await_reply_after_garble() {
    Ticks start = ticks_now();
    Ticks quiet = start;
    for (;;) {
        if (ticks_since(quiet) >= TIMINGS.garble_quiet ||
            ticks_since(start) >= TIMINGS.garble_bound) {
            return false;
        }
        u8 r = poll_frame_counted();
        if (r == FRAME_GOOD && link_state().rx.frame[1] == link_state().request_seq &&
            (link_state().rx.frame[0] & 0x7F) == MSG_REPLY) {
            note_reply();
            return true;
        }
        if (r != FRAME_NONE) {
            quiet = ticks_now();
        }
        yield_messages();
        if (r == FRAME_NONE) {
            wait_for_input();
        }
    }
}

// Waits for the reply to the attempt just sent. True with the call's result
// in result; false when the next attempt is due.
bool await_reply(Call& call, i16& result) {
    Ticks start = ticks_now();
    while (ticks_since(start) < call.reply_wait && !link_state().line_dropped) {
        u8 r = poll_frame_counted();
        if (r == FRAME_BAD || (r == FRAME_GOOD && link_state().rx.frame[0] == MSG_GARBLED)) {
            link_state().error_score = u8(link_state().error_score + 4);
            if (await_reply_after_garble()) {
                result = i16(unpack_payload(call.reply, call.reply_capacity));
                return true;
            }
            ++link_state().attempts_failed;
            return false;
        }
        if (r == FRAME_NONE) {
            yield_messages();
            wait_for_input();
            continue;
        }
        link_state().last_frame_tick = ticks_now();
        u8 type = link_state().rx.frame[0];
        if (link_state().rx.frame[1] == link_state().request_seq && (type & 0x7F) >= MSG_REPLY) {
            note_reply();
            if (link_state().error_score > 0) {
                --link_state().error_score;
            }
            if (type != MSG_ERROR) {
                result = i16(unpack_payload(call.reply, call.reply_capacity));
                return true;
            }
            result = error_reply_result();
            if (result != -ERR_BUSY) {
                return true;
            }
            if (!link_state().is_leader) {
                link_state().last_exchange_at = ticks_now();
                return true;
            }
            if (call.probe || ++call.busy_retries > TIMINGS.busy_retries) {
                return true;
            }
            wait_ticks(TIMINGS.busy_pause);
            ++call.attempts;
            return false;
        }
        answer_foreign_frame();
        if (call.was_connected && !link_state().connected) {
            result = -ERR_NO_LINK;
            return true;
        }
        u8 kind = type & 0x7F;
        if (!link_state().is_leader && kind >= REQ_LIST && kind <= 31) {
            // Give way: the leader has just been told that this side is
            // busy and will send its request again.
            link_state().last_exchange_at = ticks_now();
            result = -ERR_BUSY;
            return true;
        }
        yield_messages();
    }
    ++link_state().attempts_failed;
    if (call.was_connected && link_state().connected && !link_state().line_dropped &&
        call.attempts > 0 && !call.waiting_shown) {
        call.waiting_shown = 1;
        show_waiting_status(true);
    }
    return false;
}

// A Stop left over from before this call began does not end it; closing
// the program does.
bool stop_counts(const Call& call) {
    return should_stop() &&
           (link_state().stop_serial != call.stops_before || link_state().stop_is_final);
}

} // namespace

// A request of the leader's in place of the probe means that it has settled
// for classic.
void await_probe() {
    while (probe_awaited()) {
        u8 r = poll_frame_counted();
        if (r == FRAME_GOOD) {
            link_state().last_frame_tick = ticks_now();
            const u8 kind = link_state().rx.frame[0] & 0x7F;
            if (kind == REQ_EXT_HELLO) {
                answer_probe(link_state().rx.frame[1]);
                return;
            }
            answer_foreign_frame();
            if (kind >= REQ_LIST && kind < MSG_REPLY) {
                break;
            }
        }
        yield_messages();
        if (r == FRAME_NONE) {
            wait_for_input();
        }
    }
    settle_awaited_probe();
}

namespace {

i16 run_call(u8 type, const u8* request, u16 length, Call& call) {
    assert(length <= payload_limit(type));
    if (type >= REQ_LIST) {
        await_probe();
    }
    u8 flag = prepare_payload(request, length);
    call.was_connected = link_state().connected;
    call.stops_before = link_state().stop_serial;
    if (type >= REQ_LIST && !link_state().connected) {
        return -ERR_NO_LINK;
    }
    if (type >= REQ_LIST && follower_should_give_way()) {
        return -ERR_BUSY;
    }
    ++link_state().request_seq;
    // A file request goes lean the first time; the probe, the link's own
    // messages and every attempt after a failed one go whole.
    u8 form = type >= REQ_LIST && !call.probe ? FRAME_LEAN_IN_FORCE : FRAME_WHOLE;
    while (call.attempts > 0) {
        --call.attempts;
        send_frame(u8(type | flag), link_state().request_seq, link_state().send_pointer,
                   link_state().send_length, form);
        form = FRAME_WHOLE;
        i16 result;
        if (await_reply(call, result)) {
            if (call.waiting_shown && link_state().connected) {
                show_waiting_status(false);
            }
            return result;
        }
        if (line_given_up() || stop_counts(call)) {
            break;
        }
    }
    if (call.probe && link_state().connected && !link_state().line_dropped) {
        return -ERR_FAILED;
    }
    return attempts_ran_out();
}

} // namespace

i16 transact(u8 type, const u8* request, u16 length, u8* reply) {
    Call call{};
    call.reply = reply ? reply : link_state().payload_buffer;
    call.reply_capacity = reply_capacity(type);
    call.attempts = type >= REQ_LIST ? TIMINGS.request_attempts : TIMINGS.message_attempts;
    call.reply_wait = reply_wait(type);
    return run_call(type, request, length, call);
}

i16 transact_probe(u8 type, const u8* request, u16 length, u8* reply, Ticks wait) {
    Call call{};
    call.reply = reply ? reply : link_state().payload_buffer;
    call.reply_capacity = reply_capacity(type);
    call.attempts = TIMINGS.probe_attempts;
    call.probe = 1;
    call.reply_wait = wait;
    return run_call(type, request, length, call);
}
