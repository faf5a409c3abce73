#pragma once
// Serial port manager: up to four open COM ports, one of them current,
// with a save area per port so that changing the current port does not
// lose a frame that is half received. A COM port is whatever its name
// names: a serial device or a socket (platform/transport.h).
#include "platform/transport.h"
#include "platform/types.h"

constexpr int PORT_SLOTS = 4;
constexpr u16 SAVE_AREA_SIZE = 512;
constexpr u16 RX_BUFFER_SIZE = 16384;
// Header, up to 28,676 payload bytes (a large block's), CRC.
constexpr u16 FRAME_BUFFER_SIZE = 28684;
constexpr u16 OUTPUT_QUEUE_SIZE = 8192;
constexpr int PORT_NAME_SIZE = 4096;

struct PortSlot {
    Transport transport;
    u16 handle;                // non-zero while open
    u8 stalled;                // a write made no progress for more than 9 ticks
    u8 com_number;             // 1 to 4
    u8 lost;                   // closed because its line went away; opened again every few seconds
    Ticks lost_at;             // when it was lost or last tried again
    int reopen_error;          // lost: the system's error number of the last try; 0 none yet
    char name[PORT_NAME_SIZE]; // the device or socket the COM port names
    u8 saved_bytes[SAVE_AREA_SIZE];
    u16 saved_count;
    Ticks saved_rx_tick;
};

struct RxState {
    u8 rx_buffer[RX_BUFFER_SIZE];
    u16 rx_count;
    u16 rx_pos;
    Ticks rx_tick;
    Ticks frame_start_tick; // when the start of the latest frame came
    u16 frame_expected;     // 0 while hunting, else frame bytes to collect
    u16 frame_pos;
    u16 garbage_count;
    u8 prev_byte;
    u8 frame[FRAME_BUFFER_SIZE];
};

// What the command line sets in place of the settings.
struct PortOverrides {
    char device[PORT_NAME_SIZE]; // a device given in place of "Ports"
    bool any_user;               // any user of this computer may be a socket's peer
};

// Rates of the speed indexes 0 to 7.
inline constexpr u32 speed_rates[8] = {9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};

// Opens the ports of choice (0: all) at 9,600 baud; returns how many.
u8 open_ports(u8 choice);
void close_ports();
u8 close_other_ports();
void select_port(u8 slot);
u8 current_com_number();
u16 port_read(u8* buffer, u16 max);
// The link has taken a hello on the current port: a peer that a listener
// took keeps its place from now on.
void port_hello_taken();
// Writes to the current port. A port with a line rate takes no more than
// OUTPUT_QUEUE_SIZE bytes queued; a socket, as much as it will.
void port_write(const u8* bytes, u16 count);
// Whether the current port carries bytes at a line rate: a serial device,
// or one behind RFC 2217; a plain socket has none.
bool port_has_line_rate();
u16 port_output_pending();
void change_speed(u8 speed_index);
// The descriptor of the current slot, -1 when closed; waits poll on it.
int current_port_fd();
// While a frame is being received on the current port: the milliseconds
// before the rest of it can have crossed the line at its rate, 0 when it
// may be there now or the port's bytes come at their own pace.
int ms_before_frame_can_end();
// Waits until what is queued on the current port has left the line,
// bounded by the line time of what was queued.
void drain_output();
// Opens again, every few seconds, the ports whose lines went away.
void reopen_lost_ports();

// The name that COM port n (1 to 4) maps to; false when it maps to none.
bool com_port_name(u8 n, char* out, int size);
// Why the last open_ports could not open COM port n: "COM1 (/dev/ttyUSB0):
// " and the reason with its remedy. False when it opened or was not tried.
bool describe_com_failure(u8 n, char* out, int size);

// The device a COM number maps to: "Ports" in the settings, or a device
// given on the command line in place of them.
void set_port_override(const char* device);
// Lets any user of this computer be the peer of a local socket port, as
// "AllowAnyUser=1" in "Ports" does.
void allow_any_user_as_peer();
