#include "link/transact.h"

#include "link/compress.h"
#include "link/engine.h"
#include "link/frames.h"
#include "link/ports.h"
#include "link/protocol.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/run_state.h"

u8 request_seq = 0;
u8 error_score = 0;

namespace {

// What one transact call keeps across its attempts.
struct Call {
    u8 attempts;
    u8 busy_retries;
    u8 was_connected;
    u8 probe; // transact_probe: no retries, and the connection stays
    u16 reply_wait;
    u32 stops_before;
};

u16 reply_wait(u8 type) {
    u16 wait;
    if (type >= REQ_LIST) {
        wait = 90;
    } else if (type == MSG_ECHO) {
        wait = u16((40 >> current_speed_index) + 12);
    } else {
        wait = 18;
    }
    return is_leader ? wait : u16(wait + 5);
}

void answer_foreign_frame() {
    u8 type = rx.frame[0];
    u8 seq = rx.frame[1];
    if (type == MSG_HELLO || type == MSG_GOODBYE) {
        if (connected) {
            connection_lost();
        }
    } else if (type == MSG_PING) {
        send_frame(MSG_REPLY, seq, nullptr, 0);
    } else if ((type & 0x7F) < MSG_REPLY) {
        u8 busy = ERR_BUSY;
        send_frame(MSG_ERROR, seq, &busy, 1);
    }
}

bool await_reply_after_garble() {
    Ticks start = ticks_now();
    Ticks quiet = start;
    for (;;) {
        if (ticks_since(quiet) >= 5 || ticks_since(start) >= 36) {
            return false;
        }
        u8 r = poll_frame_counted();
        if (r == FRAME_GOOD && rx.frame[1] == request_seq && (rx.frame[0] & 0x7F) == MSG_REPLY) {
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

// The answer to this call's request in an error reply. A code missing or
// outside 1 to 3 would read as success or as a lost link: it is a failure.
i16 error_reply_result() {
    u8 code = get_u16(rx.frame + 2) >= 1 ? rx.frame[4] : 0;
    if (code < ERR_FAILED || code > ERR_BUSY) {
        return -ERR_FAILED;
    }
    return i16(-code);
}

// Waits for the reply to the attempt just sent. True with the call's result
// in result; false when the next attempt is due.
bool await_reply(Call& call, i16& result) {
    Ticks start = ticks_now();
    while (ticks_since(start) < call.reply_wait && !line_dropped) {
        u8 r = poll_frame_counted();
        if (r == FRAME_BAD || (r == FRAME_GOOD && rx.frame[0] == MSG_GARBLED)) {
            error_score = u8(error_score + 4);
            if (await_reply_after_garble()) {
                result = i16(unpack_payload());
                return true;
            }
            return false;
        }
        if (r == FRAME_NONE) {
            yield_messages();
            wait_for_input();
            continue;
        }
        last_frame_tick = ticks_now();
        u8 type = rx.frame[0];
        if (rx.frame[1] == request_seq && (type & 0x7F) >= MSG_REPLY) {
            if (error_score > 0) {
                --error_score;
            }
            if (type != MSG_ERROR) {
                result = i16(unpack_payload());
                return true;
            }
            result = error_reply_result();
            if (result != -ERR_BUSY) {
                return true;
            }
            if (!is_leader) {
                last_exchange_at = ticks_now();
                return true;
            }
            if (call.probe || ++call.busy_retries > 10) {
                return true;
            }
            wait_ticks(3);
            ++call.attempts;
            return false;
        }
        answer_foreign_frame();
        if (call.was_connected && !connected) {
            result = -ERR_NO_LINK;
            return true;
        }
        u8 kind = type & 0x7F;
        if (!is_leader && kind >= REQ_LIST && kind <= 31) {
            // Give way: the leader has just been told that this side is
            // busy and will send its request again.
            last_exchange_at = ticks_now();
            result = -ERR_BUSY;
            return true;
        }
        yield_messages();
    }
    return false;
}

// A Stop left over from before this call began does not end it; closing
// the program does.
bool stop_counts(const Call& call) {
    return should_stop() && (stop_serial != call.stops_before || stop_is_final);
}

} // namespace

// A request of the leader's in place of the probe means that it has settled
// for classic.
void await_probe() {
    while (probe_awaited()) {
        u8 r = poll_frame_counted();
        if (r == FRAME_GOOD) {
            last_frame_tick = ticks_now();
            if ((rx.frame[0] & 0x7F) == REQ_EXT_HELLO) {
                answer_probe(rx.frame[1]);
                return;
            }
            answer_foreign_frame();
            if ((rx.frame[0] & 0x7F) >= REQ_LIST && (rx.frame[0] & 0x7F) < MSG_REPLY) {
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

i16 run_call(u8 type, u16 length, Call& call) {
    if (type >= REQ_LIST) {
        await_probe();
    }
    u8 flag = prepare_payload(length);
    call.was_connected = connected;
    call.stops_before = stop_serial;
    if (type >= REQ_LIST && !connected) {
        return -ERR_NO_LINK;
    }
    if (type >= REQ_LIST && !is_leader && input_pending()) {
        last_exchange_at = ticks_now();
        return -ERR_BUSY;
    }
    ++request_seq;
    while (call.attempts > 0) {
        --call.attempts;
        send_frame(u8(type | flag), request_seq, send_pointer, send_length);
        i16 result;
        if (await_reply(call, result)) {
            return call.probe && result == -ERR_BUSY ? i16(-ERR_FAILED) : result;
        }
        if (error_score > 24 || stop_counts(call) || line_dropped) {
            break;
        }
    }
    if (call.probe && connected && !line_dropped) {
        return -ERR_FAILED;
    }
    // Line errors ended the connection: the next search starts one speed
    // below this one (the loss itself gives back the full speed).
    bool noisy = error_score > 10 && current_speed_index > 0 && connected;
    u8 failed_speed = current_speed_index;
    if (connected) {
        connection_lost();
    }
    if (noisy) {
        max_speed_index = u8(failed_speed - 1);
    }
    return -ERR_NO_LINK;
}

} // namespace

i16 transact(u8 type, u16 length) {
    Call call{};
    call.attempts = type >= REQ_LIST ? 5 : 3;
    call.reply_wait = reply_wait(type);
    return run_call(type, length, call);
}

i16 transact_probe(u8 type, u16 length, u16 wait) {
    Call call{};
    call.attempts = 1;
    call.probe = 1;
    call.reply_wait = wait;
    return run_call(type, length, call);
}
