#include "link/engine.h"

#include "link/compress.h"
#include "link/extension.h"
#include "link/frames.h"
#include "link/link_state.h"
#include "link/ports.h"
#include "link/timings.h"
#include "link/transact.h"
#include "platform/bounded_text.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/format.h"
#include "platform/hooks.h"
#include "platform/platform_state.h"
#include "platform/transport.h"

#include <cassert>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr u8 SIGNATURE[4] = {'V', 'R', 'K', 0x01};
constexpr u16 HELLO_SIZE = 8;
constexpr u16 SPEED_PROPOSAL_SIZE = 9;
constexpr u8 TOP_SPEED_INDEX = 7;
// The speed test's echoes: the first that comes back whole passes it.
constexpr u16 ECHO_SIZE = 256;
constexpr int ECHO_EXCHANGES = 3;

u16 hello_id(const u8* h) {
    return get_u16(h + 6);
}

void set_hello_id(u16 id) {
    put_u16(link_state().hello + 6, id);
}

int ms_to_next_tick() {
    return int(TICK_MS - clock_ms() % TICK_MS);
}

// Sleeps until the next tick or a window event, deaf to the port: the bytes
// that arrive meanwhile wait in the driver, and waking for them would spin.
void sleep_to_next_tick() {
    platform_state().front_hooks.wait_events(-1, ms_to_next_tick());
}

void send_hellos() {
    for (u8 slot = 0; slot < link_state().port_count; ++slot) {
        select_port(slot);
        send_frame(MSG_HELLO, 0, link_state().hello, HELLO_SIZE);
    }
    select_port(link_state().scan_slot);
    ++link_state().calls_count;
    link_state().last_hello_tick = ticks_now();
    link_state().hello_interval = u16(TIMINGS.hello_least + ((rand16() >> 8) & 7));
}

// This side's probe: a good answer puts what both offer in force, and
// whatever else it meets leaves the connection classic. The answer's
// length, or minus an error code (-ERR_BUSY for a busy answer).
i16 send_probe() {
    const u32 nonce = u32(rand16()) << 16 | rand16();
    u8 probe[EXT_HELLO_SIZE];
    u8 answer[PAYLOAD_BUFFER_SIZE];
    put_ext_hello(probe, nonce);
    const i16 r = transact_probe(REQ_EXT_HELLO, probe, EXT_HELLO_SIZE, answer, TIMINGS.probe_reply);
    if (r >= 0) {
        accept_ext_hello(answer, u16(r), true, nonce);
    }
    return r;
}

// Both hellos carry the extension's bit: one probe decides.
void probe_extension() {
    end_extension();
    if (both_offer_extension(link_state().hello, link_state().peer_hello)) {
        send_probe();
    }
}

// One echo of size bytes from the generator; true when it came back whole.
bool echo_whole(u16 size) {
    u8 echo[ECHO_SIZE];
    u8 reply[PAYLOAD_BUFFER_SIZE];
    for (u16 i = 0; i < size; i += 2) {
        put_u16(echo + i, rand16());
    }
    u32 expected = crc32_update(0, echo, size);
    i16 r = transact(MSG_ECHO, echo, size, reply);
    return r == i16(size) && crc32_update(0, reply, size) == expected;
}

// A speed the cable cannot carry spoils nearly every byte, so that not even
// a 256-byte echo comes back whole in its attempts, nor reaches the
// follower whole to be sent back at all: only its short garble notices
// come. Noise that spoils most 1 KB echoes lets most of these through, and
// while the test lasts the follower keeps hearing whole frames, well within
// its silence bound.
bool speed_test() {
    // At 9,600 the hellos have just crossed: the line carries that speed
    // whatever its noise, and the ping makes the follower connected.
    if (link_state().current_speed_index == 0) {
        return transact(MSG_PING, nullptr, 0, nullptr) == 0;
    }
    bool carried = false;
    for (int exchange = 0; exchange < ECHO_EXCHANGES && !carried; ++exchange) {
        if (exchange > 0 && link_state().bytes_at_speed < ECHO_SIZE) {
            return false;
        }
        carried = echo_whole(ECHO_SIZE);
    }
    return carried && transact(MSG_PING, nullptr, 0, nullptr) == 0;
}

// The next search tries the line at full speed again, and the hellos offer
// it: what failed before says nothing of the line now, and the speed test
// steps down where the line is still bad.
void offer_top_speed() {
    link_state().max_speed_index = link_state().offered_speed_index;
    link_state().hello[5] = link_state().max_speed_index;
}

void negotiate_speed() {
    u8 sp = link_state().max_speed_index < link_state().peer_hello[5] ? link_state().max_speed_index
                                                                      : link_state().peer_hello[5];
    link_state().is_leader = 1;
    for (;;) {
        u8 proposal[SPEED_PROPOSAL_SIZE];
        std::memcpy(proposal, link_state().hello, HELLO_SIZE);
        proposal[8] = sp;
        u8 reply[PAYLOAD_BUFFER_SIZE];
        link_state().speed_test_shown = u8(sp + 1);
        if (transact(MSG_SPEED, proposal, SPEED_PROPOSAL_SIZE, reply) != HELLO_SIZE) {
            break;
        }
        std::memcpy(link_state().peer_hello, reply, HELLO_SIZE);
        wait_ticks(TIMINGS.speed_switch);
        set_link_speed(sp);
        if (speed_test()) {
            link_state().speed_test_shown = 0;
            link_state().connected = 1;
            link_state().error_score = 0;
            probe_extension();
            show_connection_state();
            return;
        }
        set_link_speed(0);
        link_state().error_score = 0;
        if (sp > 0 && link_state().max_speed_index >= sp) {
            link_state().max_speed_index = u8(sp - 1);
        }
        if (sp == 0) {
            break;
        }
        --sp;
        // The follower gives its test up after TIMINGS.testing silent ticks
        // and returns to 9,600 baud meanwhile.
        wait_ticks(TIMINGS.step_down);
    }
    link_state().speed_test_shown = 0;
    link_state().last_hello_tick = ticks_now();
    offer_top_speed();
}

void receive_hello(const u8* payload, u16 length) {
    if (length < HELLO_SIZE) {
        return;
    }
    u8 other[HELLO_SIZE];
    std::memcpy(other, payload, HELLO_SIZE);
    // While testing, a hello on the test port means that the leader has given
    // the test up and looks again: ignored, it would keep the test alive
    // for ever on its testing bound.
    if (link_state().connected || link_state().follower_testing) {
        connection_lost();
    }
    if (other[0] != SIGNATURE[0] || other[1] != SIGNATURE[1]) {
        return;
    }
    if (hello_id(other) == hello_id(link_state().hello)) {
        // Equal ids, or this side's own hello coming back on the line.
        set_hello_id(rand16());
        return;
    }
    port_hello_taken();
    std::memcpy(link_state().peer_hello, other, HELLO_SIZE);
    link_state().hello[5] = link_state().max_speed_index;
    if (hello_id(link_state().hello) > hello_id(other)) {
        negotiate_speed();
    } else {
        send_frame(MSG_HELLO, 0, link_state().hello, HELLO_SIZE);
    }
}

void accept_speed(u8 seq, const u8* payload, u16 length) {
    if (length < SPEED_PROPOSAL_SIZE || payload[8] > TOP_SPEED_INDEX) {
        return;
    }
    u8 proposal[SPEED_PROPOSAL_SIZE];
    std::memcpy(proposal, payload, SPEED_PROPOSAL_SIZE);
    if (link_state().connected) {
        connection_lost();
    }
    std::memcpy(link_state().peer_hello, proposal, HELLO_SIZE);
    u8 k = proposal[8];
    link_state().hello[5] = link_state().max_speed_index;
    send_frame(MSG_REPLY, seq, link_state().hello, HELLO_SIZE);
    link_state().is_leader = 0;
    link_state().follower_testing = 1;
    link_state().speed_test_shown = u8(k + 1);
    set_link_speed(k);
}

void serve_peer_request(u8 type, u8 seq) {
    u8* payload = link_state().payload_buffer;
    u16 n = unpack_payload(payload, payload_limit(type));
    i16 result = link_state().peer_service.serve(type, payload, n);
    if (result >= 0) {
        send_payload_frame(MSG_REPLY, seq, payload, u16(result), FRAME_LEAN_IN_FORCE);
    } else {
        u8 code = u8(-result);
        send_frame(MSG_ERROR, seq, &code, 1, FRAME_LEAN_IN_FORCE);
    }
    platform_state().front_hooks.request_served(type, result);
}

// While looking: retries when no port could be opened, and brings back the
// ports that the last connection closed.
void reopen_ports() {
    if (ticks_since(link_state().ports_opened_at) <= TIMINGS.reopen) {
        return;
    }
    if (link_state().port_count == 0) {
        open_ports(link_state().port_choice);
    } else if (link_state().ports_trimmed) {
        link_state().ports_trimmed = 0;
        close_ports();
        open_ports(link_state().port_choice);
    } else {
        return;
    }
    link_state().ports_opened_at = ticks_now();
    link_state().scan_slot = 0;
}

// Once the other computer has been quiet a while after changing files
// here, its progress line goes and the front learns what it changed.
void report_session_end() {
    if (ticks_since(link_state().last_exchange_at) <= TIMINGS.quiet_after_changes) {
        return;
    }
    const u8 changes = link_state().peer_service.take_changes();
    if (changes == 0) {
        return;
    }
    platform_state().front_hooks.session_ended(changes);
}

void report_link_change(LinkEvent event) {
    platform_state().front_hooks.link_changed(event);
}

LinkStatusPort status_port(u8 slot) {
    const PortSlot& port = link_state().port_slots[slot];
    return LinkStatusPort{port.com_number, port.name, 0};
}

// The status as far as the ports tell it: every open port, the current
// one first once the other computer has answered on it.
LinkStatus ports_status(u8 state) {
    LinkStatus status;
    status.state = state;
    if (state == LINK_STATUS_TESTING || state == LINK_STATUS_CONNECTED ||
        state == LINK_STATUS_WAITING) {
        status.port_count = 1;
        status.ports[0] = status_port(link_state().current_slot);
        return status;
    }
    status.port_count = link_state().port_count;
    for (u8 slot = 0; slot < link_state().port_count; ++slot) {
        status.ports[slot] = status_port(slot);
    }
    return status;
}

void report_connection_status(u8 state) {
    LinkStatus status = ports_status(state);
    status.speed = speed_rates[link_state().current_speed_index];
    status.peer_kind = link_state().peer_hello[4] & 3;
    const Extension& ext = link_state().extension;
    status.extended = ext.in_force;
    status.peer_linux = ext.in_force && ext.peer_system == EXT_SYSTEM_LINUX;
    status.real_names = ext.in_force && (ext.features & EXT_NAMES);
    platform_state().front_hooks.link_status_changed(status);
}

} // namespace

void ask_extension_again() {
    const bool was_in_force = link_state().extension.in_force;
    end_extension();
    if (link_state().connected &&
        both_offer_extension(link_state().hello, link_state().peer_hello)) {
        // Busy: the other computer awaits a reply of its own, and answers
        // once it has it.
        u8 busy = 0;
        while (send_probe() == -ERR_BUSY && link_state().connected &&
               busy++ < TIMINGS.busy_retries) {
            wait_ticks(TIMINGS.busy_pause);
        }
    }
    if (was_in_force != link_state().extension.in_force) {
        show_connection_state();
    }
}

// A probe that is not well formed, or comes from a side whose hello did not
// carry the bit, gets error 1 as from a classic peer.
void answer_probe(u8 seq) {
    const bool awaited = link_state().extension.awaiting_probe;
    const bool was_in_force = link_state().extension.in_force;
    const u8* frame = link_state().rx.frame;
    const u8* probe = frame + 4;
    const u16 n = (frame[0] & FRAME_COMPRESSED) ? 0 : get_u16(frame + 2);
    if (both_offer_extension(link_state().hello, link_state().peer_hello) &&
        accept_ext_hello(probe, n, false, 0)) {
        u8 answer[EXT_HELLO_SIZE];
        put_ext_hello(answer, get_u32(probe + 12));
        send_frame(MSG_REPLY, seq, answer, EXT_HELLO_SIZE);
    } else {
        end_extension();
        u8 code = ERR_FAILED;
        send_frame(MSG_ERROR, seq, &code, 1);
    }
    // A probe sent again after noise may come after the wait for it: the
    // status line then learns of the extension too.
    if (awaited || was_in_force != link_state().extension.in_force) {
        show_connection_state();
    }
}

void settle_awaited_probe() {
    Extension& ext = link_state().extension;
    if (ext.awaiting_probe) {
        ext.awaiting_probe = 0;
        show_connection_state();
    }
}

bool probe_awaited() {
    const Extension& ext = link_state().extension;
    return link_state().connected && ext.awaiting_probe &&
           ticks_since(ext.connected_at) <= TIMINGS.probe_awaited;
}

namespace peer_defaults {

i16 refuse(u8, u8*, u16) {
    return -ERR_FAILED;
}

void ignore_loss() {}

bool no_copy() {
    return false;
}

u8 no_changes() {
    return 0;
}

} // namespace peer_defaults

void enter_busy() {
    assert(link_state().busy_depth < 255);
    ++link_state().busy_depth;
}

void leave_busy() {
    assert(link_state().busy_depth > 0);
    --link_state().busy_depth;
}

void request_stop() {
    link_state().stop_requested = 1;
    ++link_state().stop_serial;
}

void request_final_stop() {
    request_stop();
    link_state().stop_is_final = 1;
}

u8 should_stop() {
    return link_state().stop_requested;
}

void clear_stop() {
    link_state().stop_requested = 0;
}

void note_exchange() {
    link_state().last_exchange_at = ticks_now();
}

void register_peer_service(const PeerService& service) {
    link_state().peer_service = service;
}

u16 rand16() {
    link_state().rand_seed = u16(link_state().rand_seed * 25173u + 13849u);
    return link_state().rand_seed;
}

void wait_ticks(u16 n) {
    Ticks start = ticks_now();
    while (ticks_since(start) < n) {
        yield_messages();
        sleep_to_next_tick();
    }
}

void wait_for_input() {
    if (link_state().rx.rx_pos < link_state().rx.rx_count) {
        return;
    }
    wait_briefly(ms_to_next_tick());
}

void wait_briefly(int timeout_ms) {
    int port_fd = current_port_fd();
    // The rest of a frame arrives a few bytes at a time: wait for its line
    // time without waking for each of them.
    const int frame_ms = ms_before_frame_can_end();
    if (frame_ms > 0) {
        port_fd = -1;
        timeout_ms = timeout_ms < frame_ms ? timeout_ms : frame_ms;
    }
    // poll() would take a negative time as no bound at all.
    platform_state().front_hooks.wait_events(port_fd, timeout_ms < 0 ? 0 : timeout_ms);
}

void set_link_speed(u8 speed_index) {
    link_state().current_speed_index = speed_index;
    change_speed(speed_index);
    link_state().last_frame_tick = ticks_now();
    link_state().replied_at_speed = 0;
    link_state().bytes_at_speed = 0;
}

void link_init() {
    // Both programs may start within one tick on one machine, where the
    // tick count is shared; the process id keeps their ids apart.
    link_state().rand_seed = u16(ticks_now() ^ u16(getpid()));
    link_state().speed_test_shown = 0;
    link_state().calls_count = 0;
    link_state().answers_count = 0;
    link_state().garbled_count = 0;
    std::memcpy(link_state().hello, SIGNATURE, sizeof SIGNATURE);
    link_state().hello[4] =
        u8(link_state().local_os_kind | (extension_offered() ? KIND_EXTENDED : 0));
    link_state().hello[5] = link_state().max_speed_index;
    set_hello_id(rand16());
    link_state().scan_slot = 0;
    for (int slot = link_state().port_count - 1; slot >= 0; --slot) {
        select_port(u8(slot));
        change_speed(0);
    }
}

u8 link_open(u8 choice) {
    open_ports(choice);
    link_init();
    start_looking();
    return link_state().port_count;
}

void start_looking() {
    link_state().looking_since_32 = ticks_now_32();
    link_state().looking_since = link_state().ports_opened_at =
        Ticks(link_state().looking_since_32);
    report_link_change(LINK_LOOKING);
}

void dispatch_frame() {
    link_state().last_frame_tick = ticks_now();
    u8 type = link_state().rx.frame[0] & 0x7F;
    u8 seq = link_state().rx.frame[1];
    u16 length = get_u16(link_state().rx.frame + 2);
    const u8* payload = link_state().rx.frame + 4;
    switch (type) {
    case MSG_HELLO:
        receive_hello(payload, length);
        return;
    case MSG_SPEED:
        accept_speed(seq, payload, length);
        return;
    case MSG_ECHO: {
        u8* echo = link_state().payload_buffer;
        send_payload_frame(MSG_REPLY, seq, echo, unpack_payload(echo));
        return;
    }
    case MSG_PING:
        send_frame(MSG_REPLY, seq, nullptr, 0);
        if (link_state().follower_testing) {
            link_state().speed_test_shown = 0;
            link_state().error_score = 0;
            link_state().follower_testing = 0;
            link_state().connected = 1;
            end_extension();
            if (both_offer_extension(link_state().hello, link_state().peer_hello)) {
                link_state().extension.awaiting_probe = 1;
                link_state().extension.connected_at = ticks_now();
            } else {
                show_connection_state();
            }
        }
        return;
    case MSG_GOODBYE:
        connection_lost();
        return;
    default:
        break;
    }
    if (type >= MSG_REPLY || !link_state().connected) {
        return;
    }
    // The leader's probe, or a follower's that asks again during its copy.
    if (type == REQ_EXT_HELLO) {
        answer_probe(seq);
        return;
    }
    settle_awaited_probe();
    serve_peer_request(type, seq);
}

void link_step() {
    u8 r = poll_frame_counted();
    if (r == FRAME_GOOD) {
        dispatch_frame();
        return;
    }
    if (r == FRAME_BAD && (link_state().connected || link_state().follower_testing) &&
        ticks_since(link_state().last_garble_notice_tick) > TIMINGS.garble_notice) {
        send_frame(MSG_GARBLED, 0, nullptr, 0);
        link_state().last_garble_notice_tick = ticks_now();
    }
    // A line that went away ends the connection at once, as a goodbye would.
    if (link_state().line_dropped) {
        link_state().line_dropped = 0;
        if (link_state().connected || link_state().follower_testing) {
            connection_lost();
            return;
        }
    }
    if (link_state().connected) {
        if (link_state().is_leader) {
            if (ticks_since(link_state().last_frame_tick) > TIMINGS.keep_alive) {
                transact(MSG_PING, nullptr, 0, nullptr);
            }
        } else if (ticks_since(link_state().last_frame_tick) > TIMINGS.loss) {
            connection_lost();
        } else if (!probe_awaited()) {
            settle_awaited_probe();
        }
    } else if (link_state().follower_testing) {
        // Silence is counted from the last whole frame, or from the start of
        // one still arriving: at 9,600 baud a 1 KB echo takes 20 ticks on
        // the line each way. Bytes that start no frame, as a leader's hellos
        // at another speed give, do not hold the test.
        if (ticks_since(link_state().last_frame_tick) > TIMINGS.testing &&
            ticks_since(link_state().rx.frame_start_tick) > TIMINGS.testing) {
            connection_lost();
        }
    } else {
        reopen_lost_ports();
        // "At or above": after open_ports opened fewer ports the slot may
        // stand past the end.
        if (++link_state().scan_slot >= link_state().port_count) {
            link_state().scan_slot = 0;
        }
        select_port(link_state().scan_slot);
        if (ticks_since(link_state().last_hello_tick) > link_state().hello_interval) {
            send_hellos();
        }
    }
}

void link_idle(void (*front_work)()) {
    if (link_state().busy_depth != 0 || link_state().peer_service.copy_running()) {
        return;
    }
    enter_busy();
    if (!link_state().user_disconnected && !link_state().connected &&
        !link_state().follower_testing) {
        reopen_ports();
    }
    if (link_state().port_count != 0) {
        link_step();
    }
    report_session_end();
    if (front_work) {
        front_work();
    }
    leave_busy();
}

void say_goodbye() {
    if (link_state().connected) {
        send_frame(MSG_GOODBYE, 0, nullptr, 0);
        drain_output();
    }
}

void connection_lost() {
    // Every connection starts classic.
    end_extension();
    link_state().speed_test_shown = 0;
    if (link_state().connected) {
        offer_top_speed();
        link_state().connected = 0;
        link_state().answers_count = 0;
        link_state().garbled_count = 0;
        link_state().calls_count = 0;
        link_state().peer_service.link_lost();
        show_connection_state();
    }
    link_state().error_score = 0;
    link_state().follower_testing = 0;
    set_link_speed(0);
}

void set_user_disconnected(bool disconnected) {
    link_state().user_disconnected = disconnected ? 1 : 0;
}

void set_port_choice(u8 choice) {
    link_state().port_choice = choice;
}

u8 line_error_score() {
    return link_state().error_score;
}

u32 line_failed_attempts() {
    return link_state().attempts_failed;
}

u8 current_speed_index() {
    return link_state().current_speed_index;
}

void show_connection_state() {
    link_state().last_exchange_at = link_state().is_leader ? 0 : ticks_now();
    if (link_state().connected) {
        if (close_other_ports() > 0) {
            link_state().ports_trimmed = 1;
        }
    } else {
        link_state().looking_since_32 = ticks_now_32();
        link_state().looking_since = link_state().ports_opened_at =
            Ticks(link_state().looking_since_32);
    }
    report_connection_status(link_state().connected ? LINK_STATUS_CONNECTED : LINK_STATUS_LOST);
    report_link_change(link_state().connected ? LINK_CONNECTED : LINK_LOST);
}

void show_waiting_status(bool waiting) {
    report_connection_status(waiting ? LINK_STATUS_WAITING : LINK_STATUS_CONNECTED);
}

namespace {

// A lost serial port whose device the system no longer has: the adapter
// was pulled out, not merely hung up. A socket's missing path is a server
// not started yet, and its port is looked on as ever.
bool device_gone(const PortSlot& slot) {
    return slot.lost && transport_kind(slot.name) == TRANSPORT_SERIAL &&
           (slot.reopen_error == ENOENT || slot.reopen_error == ENODEV);
}

bool every_device_gone() {
    for (u8 slot = 0; slot < link_state().port_count; ++slot) {
        if (!device_gone(link_state().port_slots[slot])) {
            return false;
        }
    }
    return true;
}

} // namespace

void show_looking_status() {
    if (link_state().connected || link_state().user_disconnected || link_state().port_count == 0 ||
        link_state().peer_service.copy_running()) {
        return;
    }
    if (every_device_gone()) {
        // Nothing is called on while they are away: no counts to tell.
        platform_state().front_hooks.link_status_changed(ports_status(LINK_STATUS_GONE));
        return;
    }
    const bool testing = link_state().speed_test_shown != 0;
    LinkStatus status = ports_status(testing ? LINK_STATUS_TESTING : LINK_STATUS_LOOKING);
    // 32-bit ticks: the 16-bit count would wrap after an hour.
    status.elapsed_seconds = ticks_to_seconds(ticks_now_32() - link_state().looking_since_32);
    status.calls = link_state().calls_count;
    status.answers = link_state().answers_count;
    status.garbled = link_state().garbled_count;
    if (testing) {
        status.speed = speed_rates[link_state().speed_test_shown - 1];
    }
    platform_state().front_hooks.link_status_changed(status);
}

LinkStatus port_status() {
    if (link_state().port_count) {
        return ports_status(LINK_STATUS_PORTS_OPEN);
    }
    LinkStatus status;
    status.state = LINK_STATUS_NO_PORT;
    for (u8 n = 1; n <= PORT_SLOTS; ++n) {
        if (link_state().open_errors[n - 1] != 0) {
            status.failed =
                LinkStatusPort{n, link_state().tried_names[n - 1], link_state().open_errors[n - 1]};
            break;
        }
    }
    return status;
}
