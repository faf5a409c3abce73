#include "link/ports.h"

#include "link/frames.h"
#include "link/link_state.h"
#include "link/timings.h"

#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/port_diagnosis.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr u8 DEFAULT_TOP_SPEED = 3;
// Without "MaxBaud", faster indexes are set as this one.
constexpr u8 DRIVER_TOP_SPEED = 4;
constexpr u8 TABLE_TOP_SPEED = 7;
constexpr int WAIT_STEP_MS = 2;
constexpr u32 BITS_PER_BYTE = 10; // start bit, eight data bits, stop bit
constexpr const char* PORTS_SECTION = "Ports";

const char* const default_devices[PORT_SLOTS] = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyUSB0",
                                                 "/dev/ttyUSB1"};
// Forgets the bytes received and the frame being collected.
void empty_receive_state() {
    link_state().rx.frame_expected = 0;
    link_state().rx.frame_pos = 0;
    link_state().rx.rx_count = 0;
    link_state().rx.rx_pos = 0;
}

// The waits below keep their tick bounds but sleep between looks.
void pause_briefly() {
    pause_ms(WAIT_STEP_MS);
}

void read_max_baud() {
    int max_baud = settings_read_int(PORTS_SECTION, "MaxBaud", 0);
    link_state().own_high_rates = max_baud > 0;
    u8 top = DEFAULT_TOP_SPEED;
    if (link_state().own_high_rates) {
        top = 0;
        while (top < TABLE_TOP_SPEED && speed_rates[top + 1] <= u32(max_baud)) {
            ++top;
        }
    }
    link_state().offered_speed_index = top;
    link_state().max_speed_index = top;
}

void read_extension_settings() {
    link_state().classic_setting = settings_read_int(PORTS_SECTION, "Classic", 0) != 0;
    link_state().dos_names_setting = settings_read_int(PORTS_SECTION, "DosNames", 0) != 0;
    link_state().lean_frames_off = settings_read_int(PORTS_SECTION, "LeanFrames", 1) == 0;
}

// A second name for a device that is already open (a link, ttyS0 and
// its alias) would only fight the first for the same line.
bool already_open(const char* name) {
    for (u8 slot = 0; slot < link_state().port_count; ++slot) {
        const PortSlot& s = link_state().port_slots[slot];
        if (s.handle && transport_same_port(name, s.transport, s.name)) {
            return true;
        }
    }
    return false;
}

PeerUsers peer_users() {
    return link_state().overrides.any_user ||
                   settings_read_int(PORTS_SECTION, "AllowAnyUser", 0) != 0
               ? PEERS_OF_ANY_USER
               : PEERS_OF_THIS_USER;
}

// Opens the slot on name; 0, or minus the system's reason.
int open_port(u8 slot, u8 n, const char* name) {
    PortSlot& s = link_state().port_slots[slot];
    int result = transport_open(s.transport, name, peer_users());
    s.com_number = n;
    if (name != s.name) {
        std::snprintf(s.name, sizeof s.name, "%s", name);
    }
    if (result < 0) {
        return result;
    }
    s.handle = 1;
    s.stalled = 0;
    s.lost = 0;
    return 0;
}

std::uint64_t line_ms(int count, u32 rate) {
    return std::uint64_t(count) * BITS_PER_BYTE * 1000 / rate;
}

// The line time of count bytes at rate, in whole ticks.
Ticks line_ticks(int count, u32 rate) {
    return Ticks(line_ms(count, rate) / TICK_MS + 1);
}

// Waits until what is queued on the slot has left the line; false when it
// did not within the line time of what was queued.
bool drain_slot(u8 slot) {
    PortSlot& s = link_state().port_slots[slot];
    if (!s.handle || s.stalled) {
        return false;
    }
    int pending = transport_output_pending(s.transport);
    // A socket's kernel sends what it holds after the close, at the pace of
    // the peer rather than of the rate set: nothing there is waited for.
    if (s.transport.kind != TRANSPORT_SERIAL) {
        return true;
    }
    if (pending > 0) {
        Ticks bound = Ticks(line_ticks(pending, s.transport.rate) + TIMINGS.line_empty);
        Ticks start = ticks_now();
        while (pending > 0 && ticks_since(start) < bound) {
            pause_briefly();
            pending = transport_output_pending(s.transport);
        }
    }
    if (pending > 0) {
        return false;
    }
    transport_finish_sending(s.transport);
    return true;
}

// What could not leave in its time is discarded, so that the close itself
// never waits for it.
void close_port(u8 slot) {
    PortSlot& s = link_state().port_slots[slot];
    if (!s.handle) {
        return;
    }
    if (!drain_slot(slot)) {
        transport_discard_output(s.transport);
    }
    transport_close(s.transport);
    s.handle = 0;
}

void release_slot(u8 slot) {
    close_port(slot);
    link_state().port_slots[slot].stalled = 0;
    link_state().port_slots[slot].saved_count = 0;
    link_state().port_slots[slot].lost = 0;
}

// After an operation on the current slot: a line that went away drops the
// link, and a port that closed with it is opened again later.
void check_line(int result) {
    PortSlot& s = link_state().port_slots[link_state().current_slot];
    bool closed = s.handle && !transport_is_open(s.transport);
    if (result != LINE_LOST && !closed) {
        return;
    }
    link_state().line_dropped = 1;
    if (closed) {
        transport_close(s.transport);
        s.handle = 0;
        s.stalled = 0;
        s.lost = 1;
        s.lost_at = ticks_now();
        s.reopen_error = 0;
    }
}

// Sets the rate on the open descriptor: closing and reopening would drop
// DTR where the line hangs up on close.
void port_set_speed(u8 index) {
    PortSlot& s = link_state().port_slots[link_state().current_slot];
    s.stalled = 0;
    u8 top = link_state().own_high_rates ? TABLE_TOP_SPEED : DRIVER_TOP_SPEED;
    check_line(transport_set_speed(s.transport, speed_rates[index < top ? index : top]));
}

} // namespace

bool com_port_name(u8 n, char* out, int size) {
    if (n < 1 || n > PORT_SLOTS) {
        return false;
    }
    if (link_state().overrides.device[0]) {
        return n == 1 &&
               std::snprintf(out, size_t(size), "%s", link_state().overrides.device) < size;
    }
    char key[] = "COM1";
    key[3] = char('0' + n);
    return settings_read(PORTS_SECTION, key, default_devices[n - 1], out, size) > 0;
}

u8 open_ports(u8 choice) {
    link_state().port_count = 0;
    link_state().local_os_kind = 1;
    read_max_baud();
    read_extension_settings();
    for (u8 n = 1; n <= PORT_SLOTS && link_state().port_count < PORT_SLOTS; ++n) {
        char* name = link_state().tried_names[n - 1];
        link_state().open_errors[n - 1] = 0;
        name[0] = 0;
        if ((choice != 0 && n != choice) || !com_port_name(n, name, PORT_NAME_SIZE)) {
            name[0] = 0;
            continue;
        }
        if (choice == 0 && already_open(name)) {
            continue;
        }
        int result = open_port(link_state().port_count, n, name);
        if (result == 0) {
            ++link_state().port_count;
        } else {
            link_state().open_errors[n - 1] = -result;
        }
    }
    link_state().current_slot = 0;
    empty_receive_state();
    link_state().rx.prev_byte = 0;
    return link_state().port_count;
}

void close_ports() {
    for (u8 slot = 0; slot < PORT_SLOTS; ++slot) {
        release_slot(slot);
    }
    link_state().port_count = 0;
}

// A port whose line went away counts as closed here too: it is no longer
// opened again until all ports are.
u8 close_other_ports() {
    u8 closed = 0;
    for (u8 slot = 0; slot < link_state().port_count; ++slot) {
        if (slot != link_state().current_slot &&
            (link_state().port_slots[slot].handle || link_state().port_slots[slot].lost)) {
            release_slot(slot);
            ++closed;
        }
    }
    return closed;
}

void select_port(u8 slot) {
    if (slot == link_state().current_slot) {
        return;
    }
    PortSlot& old = link_state().port_slots[link_state().current_slot];
    u16 n = 0;
    // A partial frame is kept behind its sync bytes, so that the receiver
    // hunting afresh picks it up where it stopped.
    if (link_state().rx.frame_expected != 0 && link_state().rx.frame_pos + 2 <= SAVE_AREA_SIZE) {
        old.saved_bytes[0] = SYNC_FIRST;
        old.saved_bytes[1] = SYNC_SECOND;
        std::memcpy(old.saved_bytes + 2, link_state().rx.frame, link_state().rx.frame_pos);
        n = u16(link_state().rx.frame_pos + 2);
    }
    u16 unread = link_state().rx.rx_pos < link_state().rx.rx_count
                     ? u16(link_state().rx.rx_count - link_state().rx.rx_pos)
                     : 0;
    if (unread > SAVE_AREA_SIZE - n) {
        unread = u16(SAVE_AREA_SIZE - n);
    }
    std::memcpy(old.saved_bytes + n, link_state().rx.rx_buffer + link_state().rx.rx_pos, unread);
    old.saved_count = u16(n + unread);
    old.saved_rx_tick = link_state().rx.rx_tick;

    link_state().current_slot = slot;
    link_state().line_dropped = 0;
    PortSlot& next = link_state().port_slots[slot];
    std::memcpy(link_state().rx.rx_buffer, next.saved_bytes, next.saved_count);
    link_state().rx.rx_count = next.saved_count;
    link_state().rx.rx_pos = 0;
    next.saved_count = 0;
    link_state().rx.rx_tick = next.saved_rx_tick;
    link_state().rx.garbage_count = 0;
    link_state().rx.frame_expected = 0;
    link_state().rx.frame_pos = 0;
    link_state().rx.prev_byte = 0;
}

u8 current_com_number() {
    return link_state().port_slots[link_state().current_slot].com_number;
}

u16 port_read(u8* buffer, u16 max) {
    PortSlot& s = link_state().port_slots[link_state().current_slot];
    if (!s.handle) {
        return 0;
    }
    if (transport_ungreeted_for(s.transport) > TIMINGS.hello_wait) {
        transport_drop_peer(s.transport);
    }
    int n = transport_read(s.transport, buffer, max);
    check_line(n);
    return n > 0 ? u16(n) : 0;
}

void port_hello_taken() {
    PortSlot& s = link_state().port_slots[link_state().current_slot];
    if (s.handle) {
        transport_peer_greeted(s.transport);
    }
}

u16 port_output_pending() {
    PortSlot& s = link_state().port_slots[link_state().current_slot];
    if (!s.handle) {
        return 0;
    }
    int pending = transport_output_pending(s.transport);
    check_line(pending);
    return pending < OUTPUT_QUEUE_SIZE ? u16(pending) : OUTPUT_QUEUE_SIZE;
}

bool port_has_line_rate() {
    const PortSlot& s = link_state().port_slots[link_state().current_slot];
    return s.transport.kind == TRANSPORT_SERIAL || s.transport.kind == TRANSPORT_RFC2217;
}

void port_write(const u8* bytes, u16 count) {
    Ticks t = ticks_now();
    PortSlot& s = link_state().port_slots[link_state().current_slot];
    if (!s.handle) {
        return;
    }
    if (s.stalled && port_output_pending() > 0) {
        return;
    }
    s.stalled = 0;
    // A socket counts what its peer has not acknowledged as queued: bounded
    // so, requests in flight would wait for each other's replies.
    const bool bounded = port_has_line_rate();
    while (count > 0 && s.handle) {
        u16 room = bounded ? u16(OUTPUT_QUEUE_SIZE - port_output_pending()) : count;
        if (room > 0 && s.handle) {
            int n = transport_write(s.transport, bytes, count < room ? count : room);
            check_line(n);
            if (n > 0) {
                bytes += n;
                count = u16(count - n);
                t = ticks_now();
                continue;
            }
        }
        if (ticks_since(t) > TIMINGS.stall) {
            s.stalled = 1;
            return;
        }
        pause_briefly();
    }
}

void change_speed(u8 speed_index) {
    const PortSlot& s = link_state().port_slots[link_state().current_slot];
    if (!s.handle) {
        return;
    }
    // The nine ticks count from the last time the queue shrank.
    u16 p = port_output_pending();
    Ticks t = ticks_now();
    Ticks now = t;
    while (p > 0 && !s.stalled && Ticks(now - t) < TIMINGS.drain) {
        pause_briefly();
        u16 q = port_output_pending();
        now = ticks_now();
        if (q < p) {
            p = q;
            t = now;
        }
    }
    // The driver's queue is empty; give the last bytes time to leave the line.
    while (ticks_since(now) < TIMINGS.line_empty) {
        pause_briefly();
    }
    port_set_speed(speed_index);
    empty_receive_state();
}

int current_port_fd() {
    const PortSlot& s = link_state().port_slots[link_state().current_slot];
    return s.handle ? transport_poll_fd(s.transport) : -1;
}

int ms_before_frame_can_end() {
    // Woken that much before, the wait cannot miss the frame's end.
    constexpr std::uint64_t EARLY_MS = 2;
    const PortSlot& s = link_state().port_slots[link_state().current_slot];
    // Sockets carry bytes at their own pace, whatever rate was set.
    const bool paced =
        s.transport.kind == TRANSPORT_SERIAL || s.transport.kind == TRANSPORT_RFC2217;
    if (!link_state().rx.frame_expected || !s.handle || !paced) {
        return 0;
    }
    std::uint64_t ms =
        line_ms(link_state().rx.frame_expected - link_state().rx.frame_pos, s.transport.rate);
    return ms > EARLY_MS ? int(ms - EARLY_MS) : 0;
}

void drain_output() {
    drain_slot(link_state().current_slot);
}

void reopen_lost_ports() {
    for (u8 slot = 0; slot < link_state().port_count; ++slot) {
        PortSlot& s = link_state().port_slots[slot];
        if (!s.lost || ticks_since(s.lost_at) <= TIMINGS.reopen) {
            continue;
        }
        s.lost_at = ticks_now();
        const int result = open_port(slot, s.com_number, s.name);
        s.reopen_error = -result;
        if (result == 0) {
            s.saved_count = 0;
            if (slot == link_state().current_slot) {
                empty_receive_state();
            }
        }
    }
}

bool describe_com_failure(u8 n, char* out, int size) {
    if (n < 1 || n > PORT_SLOTS || link_state().open_errors[n - 1] == 0) {
        return false;
    }
    describe_com_open_failure(n, link_state().tried_names[n - 1], link_state().open_errors[n - 1],
                              out, size);
    return true;
}

void set_port_override(const char* device) {
    std::snprintf(link_state().overrides.device, sizeof link_state().overrides.device, "%s",
                  device ? device : "");
}

void allow_any_user_as_peer() {
    link_state().overrides.any_user = true;
}
