#include "link/ports.h"

#include "link/frames.h"

#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/serial.h"

#include <cstdio>
#include <cstring>
#include <poll.h>

u8 port_choice = 0;
PortSlot port_slots[PORT_SLOTS] = {{-1}, {-1}, {-1}, {-1}};
u8 port_count = 0;
u8 current_slot = 0;
RxState rx;

u8 local_os_kind = 1;
u8 max_speed_index = 3;
u8 offered_speed_index = 3;

const u32 speed_rates[8] = {9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};

namespace {

constexpr int DEVICE_SIZE = 4096;
constexpr u8 DEFAULT_TOP_SPEED = 3;
// Without "MaxBaud", faster indexes are set as this one.
constexpr u8 DRIVER_TOP_SPEED = 4;
constexpr u8 TABLE_TOP_SPEED = 7;
constexpr Ticks STALL_TICKS = 9;
constexpr Ticks DRAIN_TICKS = 9;
constexpr Ticks LINE_EMPTY_TICKS = 2;
constexpr int WAIT_STEP_MS = 2;
constexpr const char* PORTS_SECTION = "Ports";

const char* const default_devices[PORT_SLOTS] = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyUSB0",
                                                 "/dev/ttyUSB1"};
char override_device[DEVICE_SIZE];
// "MaxBaud" is set: indexes above DRIVER_TOP_SPEED are set at their own rates.
bool own_high_rates = false;

// The waits below keep their tick bounds but sleep between looks.
void pause_briefly() {
    poll(nullptr, 0, WAIT_STEP_MS);
}

bool port_device(u8 n, char* out, int size) {
    if (override_device[0]) {
        return n == 1 && std::snprintf(out, size_t(size), "%s", override_device) < size;
    }
    char key[] = "COM1";
    key[3] = char('0' + n);
    return settings_read(PORTS_SECTION, key, default_devices[n - 1], out, size) > 0;
}

void read_max_baud() {
    int max_baud = settings_read_int(PORTS_SECTION, "MaxBaud", 0);
    own_high_rates = max_baud > 0;
    u8 top = DEFAULT_TOP_SPEED;
    if (own_high_rates) {
        top = 0;
        while (top < TABLE_TOP_SPEED && speed_rates[top + 1] <= u32(max_baud)) {
            ++top;
        }
    }
    offered_speed_index = top;
    max_speed_index = top;
}

// A second name for a device that is already open (a link, ttyS0 and
// its alias) would only fight the first for the same line.
bool already_open(const char* device) {
    for (u8 slot = 0; slot < port_count; ++slot) {
        if (port_slots[slot].handle && serial_same_device(device, port_slots[slot].fd)) {
            return true;
        }
    }
    return false;
}

bool open_port(u8 slot, u8 n, const char* device) {
    int fd = serial_open(device);
    if (fd < 0) {
        return false;
    }
    port_slots[slot].fd = fd;
    port_slots[slot].handle = u16(fd + 1);
    port_slots[slot].com_number = n;
    return true;
}

void close_port(u8 slot) {
    PortSlot& s = port_slots[slot];
    if (!s.handle) {
        return;
    }
    serial_flush(s.fd, SERIAL_TRANSMIT);
    serial_close(s.fd);
    s.fd = -1;
    s.handle = 0;
}

void release_slot(u8 slot) {
    close_port(slot);
    port_slots[slot].stalled = 0;
    port_slots[slot].saved_count = 0;
}

// Sets the rate on the open descriptor: closing and reopening would drop
// DTR where the line hangs up on close.
void port_set_speed(u8 index) {
    PortSlot& s = port_slots[current_slot];
    s.stalled = 0;
    u8 top = own_high_rates ? TABLE_TOP_SPEED : DRIVER_TOP_SPEED;
    if (serial_set_speed(s.fd, speed_rates[index < top ? index : top]) != 0) {
        close_port(current_slot);
    }
}

} // namespace

u8 open_ports(u8 choice) {
    port_count = 0;
    local_os_kind = 1;
    read_max_baud();
    for (u8 n = 1; n <= PORT_SLOTS && port_count < PORT_SLOTS; ++n) {
        char device[DEVICE_SIZE];
        if ((choice != 0 && n != choice) || !port_device(n, device, sizeof device)) {
            continue;
        }
        if (choice == 0 && already_open(device)) {
            continue;
        }
        if (open_port(port_count, n, device)) {
            ++port_count;
        }
    }
    current_slot = 0;
    rx.frame_expected = 0;
    rx.frame_pos = 0;
    rx.rx_count = 0;
    rx.rx_pos = 0;
    rx.prev_byte = 0;
    return port_count;
}

void close_ports() {
    const PortSlot& s = port_slots[current_slot];
    Ticks t = ticks_now();
    while (s.handle && !s.stalled && port_output_pending() > 0 && ticks_since(t) < DRAIN_TICKS) {
        pause_briefly();
    }
    for (u8 slot = 0; slot < PORT_SLOTS; ++slot) {
        release_slot(slot);
    }
    port_count = 0;
}

u8 close_other_ports() {
    u8 closed = 0;
    for (u8 slot = 0; slot < port_count; ++slot) {
        if (slot != current_slot && port_slots[slot].handle) {
            release_slot(slot);
            ++closed;
        }
    }
    return closed;
}

void select_port(u8 slot) {
    if (slot == current_slot) {
        return;
    }
    PortSlot& old = port_slots[current_slot];
    u16 n = 0;
    // A partial frame is kept behind its sync bytes, so that the receiver
    // hunting afresh picks it up where it stopped.
    if (rx.frame_expected != 0 && rx.frame_pos + 2 <= SAVE_AREA_SIZE) {
        old.saved_bytes[0] = SYNC_FIRST;
        old.saved_bytes[1] = SYNC_SECOND;
        std::memcpy(old.saved_bytes + 2, rx.frame, rx.frame_pos);
        n = u16(rx.frame_pos + 2);
    }
    u16 unread = rx.rx_pos < rx.rx_count ? u16(rx.rx_count - rx.rx_pos) : 0;
    if (unread > SAVE_AREA_SIZE - n) {
        unread = u16(SAVE_AREA_SIZE - n);
    }
    std::memcpy(old.saved_bytes + n, rx.rx_buffer + rx.rx_pos, unread);
    old.saved_count = u16(n + unread);
    old.saved_rx_tick = rx.rx_tick;

    current_slot = slot;
    PortSlot& next = port_slots[slot];
    std::memcpy(rx.rx_buffer, next.saved_bytes, next.saved_count);
    rx.rx_count = next.saved_count;
    rx.rx_pos = 0;
    next.saved_count = 0;
    rx.rx_tick = next.saved_rx_tick;
    rx.garbage_count = 0;
    rx.frame_expected = 0;
    rx.frame_pos = 0;
    rx.prev_byte = 0;
}

u8 current_com_number() {
    return port_slots[current_slot].com_number;
}

u16 port_read(u8* buffer, u16 max) {
    const PortSlot& s = port_slots[current_slot];
    return s.handle ? u16(serial_read(s.fd, buffer, max)) : 0;
}

u16 port_output_pending() {
    const PortSlot& s = port_slots[current_slot];
    if (!s.handle) {
        return 0;
    }
    int pending = serial_ops.output_pending(s.fd);
    return pending < OUTPUT_QUEUE_SIZE ? u16(pending) : OUTPUT_QUEUE_SIZE;
}

void port_write(const u8* bytes, u16 count) {
    Ticks t = ticks_now();
    PortSlot& s = port_slots[current_slot];
    if (!s.handle) {
        return;
    }
    if (s.stalled && port_output_pending() > 0) {
        return;
    }
    s.stalled = 0;
    while (count > 0) {
        u16 room = u16(OUTPUT_QUEUE_SIZE - port_output_pending());
        if (room > 0) {
            int n = serial_ops.write(s.fd, bytes, count < room ? count : room);
            if (n > 0) {
                bytes += n;
                count = u16(count - n);
                t = ticks_now();
                continue;
            }
        }
        if (ticks_since(t) > STALL_TICKS) {
            s.stalled = 1;
            return;
        }
        pause_briefly();
    }
}

void change_speed(u8 speed_index) {
    const PortSlot& s = port_slots[current_slot];
    if (!s.handle) {
        return;
    }
    // The nine ticks count from the last time the queue shrank.
    u16 p = port_output_pending();
    Ticks t = ticks_now();
    Ticks now = t;
    while (p > 0 && !s.stalled && Ticks(now - t) < DRAIN_TICKS) {
        pause_briefly();
        u16 q = port_output_pending();
        now = ticks_now();
        if (q < p) {
            p = q;
            t = now;
        }
    }
    // The driver's queue is empty; give the last bytes time to leave the line.
    while (ticks_since(now) < LINE_EMPTY_TICKS) {
        pause_briefly();
    }
    port_set_speed(speed_index);
    rx.frame_expected = 0;
    rx.frame_pos = 0;
    rx.rx_count = 0;
    rx.rx_pos = 0;
}

int current_port_fd() {
    const PortSlot& s = port_slots[current_slot];
    return s.handle ? s.fd : -1;
}

void set_port_override(const char* device) {
    std::snprintf(override_device, sizeof override_device, "%s", device ? device : "");
}
