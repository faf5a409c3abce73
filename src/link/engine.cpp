#include "link/engine.h"

#include "link/compress.h"
#include "link/extension.h"
#include "link/frames.h"
#include "link/link_state.h"
#include "link/ports.h"
#include "link/transact.h"
#include "platform/bounded_text.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/format.h"
#include "platform/hooks.h"
#include "platform/run_state.h"
#include "platform/status.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

u8 connected = 0;
u8 is_leader = 0;
u8 follower_testing = 0;
u8 speed_test_shown = 0;
u8 current_speed_index = 0;
u8 hello[8];
u8 peer_hello[8];
u16 rand_seed = 0;
u8 scan_slot = 0;
u16 calls_count = 0;
u16 hello_interval = 7;
Ticks last_hello_tick = 0;
Ticks last_frame_tick = 0;
Ticks last_garble_notice_tick = 0;
u8 ports_trimmed = 0;
Ticks looking_since = 0;
u32 looking_since_32 = 0;
Ticks ports_opened_at = 0;
u8 user_disconnected = 0;

namespace {

constexpr u8 SIGNATURE[4] = {'V', 'R', 'K', 0x01};
constexpr u16 HELLO_SIZE = 8;
constexpr u16 SPEED_PROPOSAL_SIZE = 9;
constexpr u8 TOP_SPEED_INDEX = 7;
constexpr u16 ECHO_SIZE = 1024;

const char* const OS_NAMES[4] = {"MS-DOS", "Windows 3.1", "Windows 9x/XP", "Windows 11"};
const char* const LINUX_NAME = "Linux";

// The leader's probe waits this long for its answer; a follower that has
// heard no probe this long after the test counts the connection classic.
constexpr u16 PROBE_WAIT_TICKS = 18;
constexpr Ticks PROBE_AWAITED_TICKS = 36;

// Ticks between the last port opening and the next, while looking.
constexpr Ticks REOPEN_TICKS = 36;
// The other computer's session of changes here has ended after this quiet.
constexpr Ticks QUIET_AFTER_CHANGES = 18;

i16 refuse_request(u8, u16) {
    return -ERR_FAILED;
}
void ignore_loss() {}
bool no_copy() {
    return false;
}
u8 no_changes() {
    return 0;
}

PeerService peer_service = {refuse_request, ignore_loss, no_copy, no_changes};

u16 hello_id(const u8* h) {
    return get_u16(h + 6);
}

void set_hello_id(u16 id) {
    put_u16(hello + 6, id);
}

int ms_to_next_tick() {
    return int(55 - clock_ms() % 55);
}

// Sleeps until the next tick or a window event, deaf to the port: the bytes
// that arrive meanwhile wait in the driver, and waking for them would spin.
void sleep_to_next_tick() {
    front_hooks.wait_events(-1, ms_to_next_tick());
}

void send_hellos() {
    for (u8 slot = 0; slot < port_count; ++slot) {
        select_port(slot);
        send_frame(MSG_HELLO, 0, hello, HELLO_SIZE);
    }
    select_port(scan_slot);
    ++calls_count;
    last_hello_tick = ticks_now();
    hello_interval = u16(7 + ((rand16() >> 8) & 7));
}

// Both hellos carry the extension's bit: one probe decides, and whatever
// it meets but a good answer leaves the connection classic.
void probe_extension() {
    end_extension();
    if (!both_offer_extension(hello, peer_hello)) {
        return;
    }
    const u32 nonce = u32(rand16()) << 16 | rand16();
    put_ext_hello(payload_buffer, nonce);
    const i16 r = transact_probe(REQ_EXT_HELLO, EXT_HELLO_SIZE, PROBE_WAIT_TICKS);
    if (r >= 0) {
        accept_ext_hello(payload_buffer, u16(r), true, nonce);
    }
}

bool speed_test() {
    for (int exchange = 0; exchange < 3; ++exchange) {
        for (u16 i = 0; i < ECHO_SIZE; i += 2) {
            put_u16(payload_buffer + i, rand16());
        }
        u32 expected = crc32_update(0, payload_buffer, ECHO_SIZE);
        i16 r = transact(MSG_ECHO, ECHO_SIZE);
        if (r != ECHO_SIZE || crc32_update(0, payload_buffer, ECHO_SIZE) != expected) {
            return false;
        }
    }
    return transact(MSG_PING, 0) == 0;
}

void negotiate_speed() {
    u8 sp = max_speed_index < peer_hello[5] ? max_speed_index : peer_hello[5];
    is_leader = 1;
    for (;;) {
        std::memcpy(payload_buffer, hello, HELLO_SIZE);
        payload_buffer[8] = sp;
        speed_test_shown = u8(sp + 1);
        if (transact(MSG_SPEED, SPEED_PROPOSAL_SIZE) != HELLO_SIZE) {
            break;
        }
        std::memcpy(peer_hello, payload_buffer, HELLO_SIZE);
        wait_ticks(5);
        set_link_speed(sp);
        if (speed_test()) {
            speed_test_shown = 0;
            connected = 1;
            error_score = 0;
            probe_extension();
            show_connection_state();
            return;
        }
        set_link_speed(0);
        error_score = 0;
        if (sp > 0 && max_speed_index >= sp) {
            max_speed_index = u8(sp - 1);
        }
        if (sp == 0) {
            break;
        }
        --sp;
        // The follower gives its test up after 27 silent ticks and returns
        // to 9,600 baud meanwhile.
        wait_ticks(32);
    }
    speed_test_shown = 0;
    last_hello_tick = ticks_now();
}

void receive_hello(const u8* payload, u16 length) {
    if (length < HELLO_SIZE) {
        return;
    }
    u8 other[HELLO_SIZE];
    std::memcpy(other, payload, HELLO_SIZE);
    // While testing, a hello on the test port means that the leader has given
    // the test up and looks again: ignored, it would keep the test alive
    // for ever on its 27 ticks.
    if (connected || follower_testing) {
        connection_lost();
    }
    if (other[0] != SIGNATURE[0] || other[1] != SIGNATURE[1]) {
        return;
    }
    if (hello_id(other) == hello_id(hello)) {
        // Equal ids, or this side's own hello coming back on the line.
        set_hello_id(rand16());
        return;
    }
    std::memcpy(peer_hello, other, HELLO_SIZE);
    hello[5] = max_speed_index;
    if (hello_id(hello) > hello_id(other)) {
        negotiate_speed();
    } else {
        send_frame(MSG_HELLO, 0, hello, HELLO_SIZE);
    }
}

void accept_speed(u8 seq, const u8* payload, u16 length) {
    if (length < SPEED_PROPOSAL_SIZE || payload[8] > TOP_SPEED_INDEX) {
        return;
    }
    u8 proposal[SPEED_PROPOSAL_SIZE];
    std::memcpy(proposal, payload, SPEED_PROPOSAL_SIZE);
    if (connected) {
        connection_lost();
    }
    std::memcpy(peer_hello, proposal, HELLO_SIZE);
    u8 k = proposal[8];
    hello[5] = max_speed_index;
    send_frame(MSG_REPLY, seq, hello, HELLO_SIZE);
    is_leader = 0;
    follower_testing = 1;
    speed_test_shown = u8(k + 1);
    set_link_speed(k);
}

void serve_peer_request(u8 type, u8 seq) {
    u16 n = unpack_payload();
    i16 result = peer_service.serve(type, n);
    if (result >= 0) {
        send_payload_frame(MSG_REPLY, seq, u16(result));
    } else {
        u8 code = u8(-result);
        send_frame(MSG_ERROR, seq, &code, 1);
    }
    front_hooks.request_served(type, result);
}

// While looking: retries when no port could be opened, and brings back the
// ports that the last connection closed.
void reopen_ports() {
    if (ticks_since(ports_opened_at) <= REOPEN_TICKS) {
        return;
    }
    if (port_count == 0) {
        open_ports(port_choice);
    } else if (ports_trimmed) {
        ports_trimmed = 0;
        close_ports();
        open_ports(port_choice);
    } else {
        return;
    }
    ports_opened_at = ticks_now();
    scan_slot = 0;
}

// Once the other computer has been quiet a while after changing files
// here, its progress line goes and the front learns what it changed.
void report_session_end() {
    if (ticks_since(last_exchange_at) <= QUIET_AFTER_CHANGES) {
        return;
    }
    const u8 changes = peer_service.take_changes();
    if (changes == 0) {
        return;
    }
    if (progress_text[0]) {
        clear_progress();
    }
    front_hooks.session_ended(changes);
}

// Whatever progress was shown belongs to the link's former state: the bar
// goes with the progress line. A copy that waits for the link shows its
// progress again when it goes on.
void report_link_change(LinkEvent event) {
    clear_progress();
    front_hooks.link_changed(event);
}

} // namespace

// A probe that is not well formed, or comes from a side whose hello did not
// carry the bit, gets error 1 as from a classic peer.
void answer_probe(u8 seq) {
    const bool awaited = link_state().extension.awaiting_probe;
    const u8* probe = rx.frame + 4;
    const u16 n = (rx.frame[0] & FRAME_COMPRESSED) ? 0 : get_u16(rx.frame + 2);
    if (both_offer_extension(hello, peer_hello) && accept_ext_hello(probe, n, false, 0)) {
        u8 answer[EXT_HELLO_SIZE];
        put_ext_hello(answer, get_u32(probe + 12));
        send_frame(MSG_REPLY, seq, answer, EXT_HELLO_SIZE);
    } else {
        end_extension();
        u8 code = ERR_FAILED;
        send_frame(MSG_ERROR, seq, &code, 1);
    }
    if (awaited) {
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
    return connected && ext.awaiting_probe && ticks_since(ext.connected_at) <= PROBE_AWAITED_TICKS;
}

void register_peer_service(const PeerService& service) {
    peer_service = service;
}

u16 rand16() {
    rand_seed = u16(rand_seed * 25173u + 13849u);
    return rand_seed;
}

void wait_ticks(u16 n) {
    Ticks start = ticks_now();
    while (ticks_since(start) < n) {
        yield_messages();
        sleep_to_next_tick();
    }
}

void wait_for_input() {
    if (rx.rx_pos < rx.rx_count) {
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
    front_hooks.wait_events(port_fd, timeout_ms < 0 ? 0 : timeout_ms);
}

void set_link_speed(u8 speed_index) {
    current_speed_index = speed_index;
    change_speed(speed_index);
    last_frame_tick = ticks_now();
}

void link_init() {
    // Both programs may start within one tick on one machine, where the
    // tick count is shared; the process id keeps their ids apart.
    rand_seed = u16(ticks_now() ^ u16(getpid()));
    speed_test_shown = 0;
    calls_count = 0;
    answers_count = 0;
    garbled_count = 0;
    std::memcpy(hello, SIGNATURE, sizeof SIGNATURE);
    hello[4] = u8(local_os_kind | (extension_offered() ? KIND_EXTENDED : 0));
    hello[5] = max_speed_index;
    set_hello_id(rand16());
    scan_slot = 0;
    for (int slot = port_count - 1; slot >= 0; --slot) {
        select_port(u8(slot));
        change_speed(0);
    }
}

u8 link_open(u8 choice) {
    open_ports(choice);
    link_init();
    start_looking();
    return port_count;
}

void start_looking() {
    looking_since_32 = ticks_now_32();
    looking_since = ports_opened_at = Ticks(looking_since_32);
    report_link_change(LINK_LOOKING);
}

void dispatch_frame() {
    last_frame_tick = ticks_now();
    u8 type = rx.frame[0] & 0x7F;
    u8 seq = rx.frame[1];
    u16 length = get_u16(rx.frame + 2);
    const u8* payload = rx.frame + 4;
    switch (type) {
    case MSG_HELLO:
        receive_hello(payload, length);
        return;
    case MSG_SPEED:
        accept_speed(seq, payload, length);
        return;
    case MSG_ECHO:
        send_payload_frame(MSG_REPLY, seq, unpack_payload());
        return;
    case MSG_PING:
        send_frame(MSG_REPLY, seq, nullptr, 0);
        if (follower_testing) {
            speed_test_shown = 0;
            error_score = 0;
            follower_testing = 0;
            connected = 1;
            end_extension();
            if (both_offer_extension(hello, peer_hello)) {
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
    if (type >= MSG_REPLY || !connected) {
        return;
    }
    if (type == REQ_EXT_HELLO && !is_leader) {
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
    if (r == FRAME_BAD && (connected || follower_testing) &&
        ticks_since(last_garble_notice_tick) > 4) {
        send_frame(MSG_GARBLED, 0, nullptr, 0);
        last_garble_notice_tick = ticks_now();
    }
    // A line that went away ends the connection at once, as a goodbye would.
    if (line_dropped) {
        line_dropped = 0;
        if (connected || follower_testing) {
            connection_lost();
            return;
        }
    }
    if (connected) {
        if (is_leader) {
            if (ticks_since(last_frame_tick) > 36) {
                transact(MSG_PING, 0);
            }
        } else if (ticks_since(last_frame_tick) > 144) {
            connection_lost();
        } else if (!probe_awaited()) {
            settle_awaited_probe();
        }
    } else if (follower_testing) {
        // Silence is counted from the last byte, not the last whole frame:
        // at 9,600 baud a 1 KB echo takes 20 ticks on the line each way.
        if (ticks_since(last_frame_tick) > 27 && ticks_since(rx.rx_tick) > 27) {
            connection_lost();
        }
    } else {
        reopen_lost_ports();
        // "At or above": after open_ports opened fewer ports the slot may
        // stand past the end.
        if (++scan_slot >= port_count) {
            scan_slot = 0;
        }
        select_port(scan_slot);
        if (ticks_since(last_hello_tick) > hello_interval) {
            send_hellos();
        }
    }
}

void link_idle(void (*front_work)()) {
    if (busy_depth != 0 || peer_service.copy_running()) {
        return;
    }
    enter_busy();
    if (!user_disconnected && !connected && !follower_testing) {
        reopen_ports();
    }
    if (port_count != 0) {
        link_step();
    }
    report_session_end();
    if (front_work) {
        front_work();
    }
    leave_busy();
}

void say_goodbye() {
    if (connected) {
        send_frame(MSG_GOODBYE, 0, nullptr, 0);
        drain_output();
    }
}

void connection_lost() {
    // Every connection starts classic.
    end_extension();
    speed_test_shown = 0;
    if (connected) {
        // A new search tries the line at full speed again: the speed test
        // steps down where the line is still bad.
        max_speed_index = offered_speed_index;
        connected = 0;
        answers_count = 0;
        garbled_count = 0;
        calls_count = 0;
        peer_service.link_lost();
        show_connection_state();
    }
    error_score = 0;
    follower_testing = 0;
    set_link_speed(0);
}

void show_connection_state() {
    last_exchange_at = is_leader ? 0 : ticks_now();
    char text[160];
    if (connected) {
        if (close_other_ports() > 0) {
            ports_trimmed = 1;
        }
        char rate[16];
        format_thousands(rate, speed_rates[current_speed_index]);
        char port[sizeof text];
        port_label(current_slot, port, sizeof port);
        text[0] = 0;
        const Extension& ext = link_state().extension;
        const bool linux_peer = ext.in_force && ext.peer_system == EXT_SYSTEM_LINUX;
        append_text(text, sizeof text, "Connected to %s at %s baud on %s%s",
                    linux_peer ? LINUX_NAME : OS_NAMES[peer_hello[4] & 3], rate, port,
                    ext.in_force ? ", extended link." : ".");
    } else {
        looking_since_32 = ticks_now_32();
        looking_since = ports_opened_at = Ticks(looking_since_32);
        std::snprintf(text, sizeof text, "%s",
                      "The connection is lost. Looking for the other computer.");
    }
    set_status_text(text);
    report_link_change(connected ? LINK_CONNECTED : LINK_LOST);
}

void show_looking_status() {
    if (connected || user_disconnected || port_count == 0 || peer_service.copy_running() ||
        progress_text[0]) {
        return;
    }
    // 32-bit ticks: the 16-bit count would wrap after an hour.
    u32 s = u32(std::uint64_t(ticks_now_32() - looking_since_32) * 10 / 182);
    char text[160] = "";
    append_text(text, sizeof text, "%u:%02u   ", unsigned(s / 60), unsigned(s % 60));
    char rate[16];
    char port[sizeof text];
    if (speed_test_shown != 0) {
        format_thousands(rate, speed_rates[speed_test_shown - 1]);
        port_label(current_slot, port, sizeof port);
        append_text(text, sizeof text, "Found the other computer on %s. Testing %s baud.", port,
                    rate);
    } else {
        append_text(text, sizeof text, "%s", "Looking on ");
        for (u8 slot = 0; slot < port_count; ++slot) {
            port_label(slot, port, sizeof port);
            append_text(text, sizeof text, slot == 0 ? "%s" : ", %s", port);
        }
        append_text(text, sizeof text, " at 9,600 baud. Sent %u %s, ", unsigned(calls_count),
                    calls_count == 1 ? "call" : "calls");
        if (answers_count == 0 && garbled_count == 0) {
            append_text(text, sizeof text, "%s", "no answer yet.");
        } else {
            append_text(text, sizeof text, "%u %s, %u garbled.", unsigned(answers_count),
                        answers_count == 1 ? "answer" : "answers", unsigned(garbled_count));
        }
    }
    if (std::strcmp(text, status_text) != 0) {
        set_passing_status(text);
    }
}

void link_reset() {
    link_state() = LinkState{};
    connected = 0;
    is_leader = 0;
    follower_testing = 0;
    speed_test_shown = 0;
    current_speed_index = 0;
    scan_slot = 0;
    calls_count = 0;
    hello_interval = 7;
    last_hello_tick = 0;
    last_frame_tick = 0;
    last_garble_notice_tick = 0;
    ports_trimmed = 0;
    looking_since = 0;
    looking_since_32 = 0;
    ports_opened_at = 0;
    user_disconnected = 0;
    error_score = 0;
    request_seq = 0;
    compress_backoff = 0;
    answers_count = 0;
    garbled_count = 0;
}

void show_port_status(const char* failure_text) {
    if (port_count) {
        set_status_text("Looking for the other computer. Start ZOLT Link there too.");
        return;
    }
    char reason[sizeof status_text];
    for (u8 n = 1; n <= PORT_SLOTS; ++n) {
        if (describe_com_failure(n, reason, sizeof reason)) {
            set_status_text(reason);
            return;
        }
    }
    set_status_text(failure_text);
}
