#pragma once
// The protocol's timings, in ticks of 55 ms: how long each side waits for
// the other before it calls, answers, tries again or gives up. Both sides
// run the same numbers; changing one changes what crosses the line.
#include "platform/types.h"

struct LinkTimings {
    // Discovery: hellos go out every hello_least + (0 to 7) ticks.
    Ticks hello_least = 7;
    // While looking, closed ports are opened again after this long.
    Ticks reopen = 36;
    // A peer taken on a tcp-listen port that has not said hello in this long
    // (10 s) is let go, so that one that never does cannot hold the port.
    Ticks hello_wait = 182;
    // After the proposal's reply, before both sides change speed.
    Ticks speed_switch = 5;
    // The follower gives a speed test up after this silence and returns
    // to 9,600 baud.
    Ticks testing = 27;
    // The leader waits this long before it proposes the next lower speed,
    // past the follower's testing bound.
    Ticks step_down = 32;
    // The leader pings after this silence while connected.
    Ticks keep_alive = 36;
    // The follower takes this silence as the loss of the connection.
    Ticks loss = 144;
    // The extended link: the leader's probe waits this long for its answer;
    // a follower that has heard no probe this long after the test counts
    // the connection classic.
    Ticks probe_reply = 18;
    Ticks probe_awaited = 36;
    // A probe unanswered (the line may have spoilt it or its answer past
    // recognition) is sent once more, within the follower's wait.
    u8 probe_attempts = 2;
    // Garbled notices are sent at most once in this many ticks.
    Ticks garble_notice = 4;
    // The other computer's session of changes here has ended after this
    // quiet.
    Ticks quiet_after_changes = 18;

    // Replies: a file request's, a link message's, and the extra wait the
    // follower allows; an echo's depends on the speed.
    Ticks request_reply = 90;
    Ticks message_reply = 18;
    Ticks follower_extra = 5;
    Ticks echo_at_9600 = 40;
    Ticks echo_extra = 12;
    // Attempts of a file request and of a link message.
    u8 request_attempts = 5;
    u8 message_attempts = 3;
    // After a garbled reply: the reply sent again must come within this
    // quiet, and within the bound.
    Ticks garble_quiet = 5;
    Ticks garble_bound = 36;
    // A busy answer is asked again after this pause, at most busy_retries
    // times.
    Ticks busy_pause = 3;
    u8 busy_retries = 10;

    // A frame whose bytes stop for this long is given up as spoilt.
    Ticks frame_silence = 9;
    // A write that makes no progress this long has stalled the port.
    Ticks stall = 9;
    // Before a speed change, the queue may take this long to drain.
    Ticks drain = 9;
    // After the queue has drained, the last bytes leave the line.
    Ticks line_empty = 2;
};

inline constexpr LinkTimings TIMINGS{};
