#pragma once
// The window of requests in flight on the extended link: up to W requests
// go out with consecutive sequence numbers before their replies come, and
// the replies are matched by sequence number and handed over in the order
// the requests went. The serving side needs nothing of it, as it serves
// frames in the order they come. A garble, a timeout or a busy answer
// closes the window until it has drained, and sends the unanswered
// requests again, byte for byte, from the oldest on: the requests that go
// in flight (reads and writes at explicit offsets, checks, whole small
// files) do no harm when served twice. Without the window in force every
// request goes by transact, one at a time, as ever.
#include "link/extension.h"
#include "link/frames.h"
#include "platform/types.h"

#include <cstdint>

// A request in flight: its frame as it went, and once answered its reply
// in its place (an answered request is never sent again).
struct WindowSlot {
    u8 type; // of the frame, with the compression bit
    u8 seq;
    u8 by_transact; // one at a time: transact sends it when its reply is asked for
    u8 answered;
    u8 refused; // answered busy since it was last sent
    u8 attempts;
    u16 length;
    i16 result; // the reply's length, or minus an error code
    // The most its reply may carry, and what a full one takes on the line.
    u16 reply_capacity;
    u16 reply_expected;
    // When its frame will have crossed the line, and when its reply can
    // have come back, by the line's rate.
    std::uint64_t crossed_ms;
    std::uint64_t answer_ms;
    u8 frame[LARGE_PAYLOAD_BUFFER_SIZE];
};

struct RequestWindow {
    WindowSlot requests[EXT_WINDOW_LIMIT];
    u8 first; // the oldest request's slot
    u8 count; // requests in flight
    // A failure or an error reply: nothing more goes until it has drained.
    u8 closed;
    // Since the unanswered were last sent: a garble, a busy answer.
    u8 garbled;
    u8 busy;
    u8 busy_retries;
    u8 waiting_shown;
    u32 stops_before;
    // When the last frame came, when what was sent has crossed, and when
    // the replies to it can have come back.
    std::uint64_t heard_ms;
    std::uint64_t line_free_ms;
    std::uint64_t replies_free_ms;
};

// The requests that may be in flight on this connection: the extension's
// window, or 1.
u8 window_size();
// Whether another request may go now: the window is open and has room,
// and fewer than two requests are in flight or the line is not already
// taken for longer than a round trip needs.
bool window_has_room();
u8 window_in_flight();
// Sends a request of this type (a file request) into the window, without
// waiting. 0, or -ERR_NO_LINK, or -ERR_BUSY when a follower gives way; an
// error drops the window.
i16 window_send(u8 type, const u8* request, u16 length);
// Waits for the reply to the oldest request in flight: its length with the
// reply in reply (PAYLOAD_BUFFER_SIZE bytes, for REQ_READ
// LARGE_PAYLOAD_BUFFER_SIZE), or minus an error code as
// transact gives them. Any error drops the requests after it. Yields while
// it waits.
i16 window_reply(u8* reply);
// Forgets the requests in flight: replies that come for them are ignored.
void window_drop();
