#pragma once
// The telnet side of a serial server's port: data bytes with IAC doubled,
// option negotiation, and the COM port control option that sets the
// server's real line (RFC 2217). The codec touches no descriptor: what it
// has for the server waits in its output buffer until the caller writes it.
#include "platform/types.h"

constexpr u8 TELNET_IAC = 255;
constexpr u8 TELNET_DONT = 254;
constexpr u8 TELNET_DO = 253;
constexpr u8 TELNET_WONT = 252;
constexpr u8 TELNET_WILL = 251;
constexpr u8 TELNET_SB = 250;
constexpr u8 TELNET_SE = 240;

constexpr u8 TELNET_BINARY = 0;
constexpr u8 TELNET_SUPPRESS_GO_AHEAD = 3;
constexpr u8 TELNET_COM_PORT = 44;

// COM port control commands, client to server; the server answers each
// with its number plus 100.
constexpr u8 COM_PORT_SET_BAUDRATE = 1;
constexpr u8 COM_PORT_SET_DATASIZE = 2;
constexpr u8 COM_PORT_SET_PARITY = 3;
constexpr u8 COM_PORT_SET_STOPSIZE = 4;
constexpr u8 COM_PORT_SET_CONTROL = 5;
constexpr u8 COM_PORT_SERVER_OFFSET = 100;

constexpr u8 COM_PORT_PARITY_NONE = 1;
constexpr u8 COM_PORT_STOPSIZE_1 = 1;
constexpr u8 COM_PORT_CONTROL_NO_FLOW = 1;
constexpr u8 COM_PORT_CONTROL_DTR_ON = 8;
constexpr u8 COM_PORT_CONTROL_RTS_ON = 11;

// Room for a full output queue of data bytes that are all IAC, and the
// commands between them.
constexpr int TELNET_OUT_SIZE = 2 * 8192 + 256;
constexpr int TELNET_SUB_SIZE = 32;
constexpr int TELNET_OPTIONS = 64; // options this side keeps a state for

struct Telnet {
    u8 state;   // where the parser stands in a command
    u8 command; // the negotiation verb waiting for its option
    u8 sub[TELNET_SUB_SIZE];
    u8 sub_length;             // subnegotiation bytes kept (beyond the buffer they are ignored)
    u8 local[TELNET_OPTIONS];  // per option: 0 off, 1 asked for, 2 agreed; this side's
    u8 remote[TELNET_OPTIONS]; // the same for the server's options
    u32 server_rate;           // the rate the server last said its line runs at; 0 before
    u8 out[TELNET_OUT_SIZE];
    int out_length;
};

// Starts a session: asks for binary transmission both ways, no go-aheads,
// and offers COM port control.
void telnet_start(Telnet& t);
// Takes count bytes from the server and leaves the data bytes among them
// in data (which may be in itself); answers the server's negotiation in the
// output buffer. Commands and escapes split across calls are carried over.
// Returns the number of data bytes.
int telnet_receive(Telnet& t, const u8* in, int count, u8* data);
// Puts data bytes into the output buffer, IAC doubled, as far as they fit.
// Returns how many were taken.
int telnet_send(Telnet& t, const u8* bytes, int count);
// Asks the server to run its line at rate, 8 data bits, no parity, one stop bit.
void telnet_set_line(Telnet& t, u32 rate);
// Asks for no flow control and DTR and RTS raised.
void telnet_set_control(Telnet& t);
// Removes the first count bytes of the output buffer, once written.
void telnet_sent(Telnet& t, int count);
