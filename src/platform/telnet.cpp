/*
 * Speaks the client side of Telnet with the COM port option, turning a byte stream into plain data
 * and back. telnet_start clears the state and queues the first offers; telnet_receive then strips
 * commands from what arrives, answering them as it goes. Data, answers and line settings share the
 * one queue t.out, so they leave in the order they were made. The caller sends from that queue and
 * reports the amount to telnet_sent, which makes room again.
 */
#include "platform/telnet.h"

#include <cstring>
#include <initializer_list>

namespace {

// STATE_DATA must stay first: telnet_start zeroes the structure and so begins in it. OPTION_OFF
// below relies on the same.
enum : u8 {
    STATE_DATA,
    STATE_IAC,
    STATE_OPTION, // after WILL, WONT, DO or DONT
    STATE_SUB,
    STATE_SUB_IAC,
};

enum : u8 { OPTION_OFF, OPTION_ASKED, OPTION_AGREED };

// The COM port option is offered by this side only; wanted_there leaves it out, so a server's WILL
// for it is refused.
bool wanted_here(u8 option) {
    return option == TELNET_BINARY || option == TELNET_SUPPRESS_GO_AHEAD ||
           option == TELNET_COM_PORT;
}

bool wanted_there(u8 option) {
    return option == TELNET_BINARY || option == TELNET_SUPPRESS_GO_AHEAD;
}

void put(Telnet& t, const u8* bytes, int count) {
    // A command goes in whole or not at all, so the queue never holds part of one.
    if (t.out_length + count <= TELNET_OUT_SIZE) {
        std::memcpy(t.out + t.out_length, bytes, size_t(count));
        t.out_length += count;
    }
}

void put_command(Telnet& t, u8 verb, u8 option) {
    const u8 bytes[3] = {TELNET_IAC, verb, option};
    put(t, bytes, 3);
}

// Sends a COM port control command with its value bytes, IAC doubled.
void put_com_port(Telnet& t, u8 command, const u8* value, int count) {
    // Room for four leading bytes, four value bytes that may each be doubled, and the closing two.
    // count must therefore not exceed 4.
    u8 bytes[4 + 2 * 4 + 2];
    int n = 0;
    bytes[n++] = TELNET_IAC;
    bytes[n++] = TELNET_SB;
    bytes[n++] = TELNET_COM_PORT;
    bytes[n++] = command;
    for (int i = 0; i < count; ++i) {
        bytes[n++] = value[i];
        if (value[i] == TELNET_IAC) {
            bytes[n++] = TELNET_IAC;
        }
    }
    bytes[n++] = TELNET_IAC;
    bytes[n++] = TELNET_SE;
    put(t, bytes, n);
}

void put_com_port_byte(Telnet& t, u8 command, u8 value) {
    put_com_port(t, command, &value, 1);
}

// The server's WILL, WONT, DO or DONT for an option. Only a change of state
// is answered, so that the two sides never echo each other for ever.
void negotiate(Telnet& t, u8 verb, u8 option) {
    bool here = verb == TELNET_DO || verb == TELNET_DONT; // about this side's option
    bool asked_on = verb == TELNET_DO || verb == TELNET_WILL;
    // The range test comes first because option is used below as an index into the state tables.
    bool wanted = option < TELNET_OPTIONS && (here ? wanted_here(option) : wanted_there(option));
    u8 agree = here ? TELNET_WILL : TELNET_DO;
    u8 refuse = here ? TELNET_WONT : TELNET_DONT;
    if (!wanted) {
        // Never on, so a refusal of it needs no answer.
        if (asked_on) {
            put_command(t, refuse, option);
        }
        return;
    }
    u8& state = here ? t.local[option] : t.remote[option];
    if (asked_on) {
        // After telnet_start the state is OPTION_ASKED, so the server's DO is itself the answer
        // and only moves it to OPTION_AGREED. A DO that comes while the option is off is answered
        // with WILL.
        if (state == OPTION_OFF) {
            put_command(t, agree, option);
        }
        state = OPTION_AGREED;
    } else {
        // A refusal of something only asked for is taken silently; giving up an agreed option is
        // confirmed.
        if (state == OPTION_AGREED) {
            put_command(t, refuse, option);
        }
        state = OPTION_OFF;
    }
}

u32 big_endian_u32(const u8* bytes) {
    return u32(bytes[0]) << 24 | u32(bytes[1]) << 16 | u32(bytes[2]) << 8 | u32(bytes[3]);
}

// A whole subnegotiation: of the server's answers only the rate is kept.
void finish_sub(Telnet& t) {
    // Six bytes are the option, the command and the four of the rate: 0, 0, 37, 128 gives 37 * 256
    // + 128 = 9600.
    if (t.sub_length >= 6 && t.sub[0] == TELNET_COM_PORT &&
        t.sub[1] == COM_PORT_SERVER_OFFSET + COM_PORT_SET_BAUDRATE) {
        t.server_rate = big_endian_u32(t.sub + 2);
    }
    t.sub_length = 0;
}

void keep_sub_byte(Telnet& t, u8 b) {
    // Bytes beyond the buffer are dropped, but the subnegotiation still runs on to its end mark.
    if (t.sub_length < TELNET_SUB_SIZE) {
        t.sub[t.sub_length++] = b;
    }
}

} // namespace

void telnet_start(Telnet& t) {
    std::memset(&t, 0, sizeof t);
    for (u8 option : {TELNET_BINARY, TELNET_SUPPRESS_GO_AHEAD, TELNET_COM_PORT}) {
        put_command(t, TELNET_WILL, option);
        // Noted as asked, so that negotiate does not answer the server's consent with a second
        // offer.
        t.local[option] = OPTION_ASKED;
    }
    for (u8 option : {TELNET_BINARY, TELNET_SUPPRESS_GO_AHEAD}) {
        put_command(t, TELNET_DO, option);
        t.remote[option] = OPTION_ASKED;
    }
}

// The state is kept in t between calls, so a command may be split across two reads. Each input
// byte yields at most one data byte, so data needs room for count bytes.
int telnet_receive(Telnet& t, const u8* in, int count, u8* data) {
    int n = 0;
    for (int i = 0; i < count; ++i) {
        u8 b = in[i];
        switch (t.state) {
        case STATE_DATA:
            if (b == TELNET_IAC) {
                t.state = STATE_IAC;
            } else {
                data[n++] = b;
            }
            break;
        case STATE_IAC:
            // A doubled IAC stands for one data byte of 255.
            if (b == TELNET_IAC) {
                data[n++] = b;
                t.state = STATE_DATA;
            } else if (b >= TELNET_WILL) {
                // The verb is kept until the option byte comes, perhaps in a later call. IAC, the
                // only value above the four verbs, was handled before this.
                t.command = b;
                t.state = STATE_OPTION;
            } else if (b == TELNET_SB) {
                t.sub_length = 0;
                t.state = STATE_SUB;
            } else {
                // NOP, go-ahead, data mark and the like carry nothing here.
                t.state = STATE_DATA;
            }
            break;
        case STATE_OPTION:
            negotiate(t, t.command, b);
            t.state = STATE_DATA;
            break;
        case STATE_SUB:
            if (b == TELNET_IAC) {
                t.state = STATE_SUB_IAC;
            } else {
                keep_sub_byte(t, b);
            }
            break;
        case STATE_SUB_IAC:
            if (b == TELNET_SE) {
                finish_sub(t);
                t.state = STATE_DATA;
            } else {
                // After a doubled IAC this keeps a single one, undoing the doubling that
                // put_com_port does in the other direction.
                keep_sub_byte(t, b);
                t.state = STATE_SUB;
            }
            break;
        default:
            t.state = STATE_DATA;
            break;
        }
    }
    return n;
}

int telnet_send(Telnet& t, const u8* bytes, int count) {
    int taken = 0;
    while (taken < count) {
        u8 b = bytes[taken];
        int need = b == TELNET_IAC ? 2 : 1;
        // Stops before a byte whose doubled form does not fit, so a pair is never split. With one
        // place free, 65 is taken but 255 is not; the caller offers the rest again later.
        if (t.out_length + need > TELNET_OUT_SIZE) {
            break;
        }
        t.out[t.out_length++] = b;
        if (b == TELNET_IAC) {
            t.out[t.out_length++] = b;
        }
        ++taken;
    }
    return taken;
}

void telnet_set_line(Telnet& t, u32 rate) {
    // Highest byte first: 115200 becomes 0, 1, 194, 0.
    const u8 value[4] = {u8(rate >> 24), u8(rate >> 16), u8(rate >> 8), u8(rate)};
    put_com_port(t, COM_PORT_SET_BAUDRATE, value, 4);
    put_com_port_byte(t, COM_PORT_SET_DATASIZE, 8);
    put_com_port_byte(t, COM_PORT_SET_PARITY, COM_PORT_PARITY_NONE);
    put_com_port_byte(t, COM_PORT_SET_STOPSIZE, COM_PORT_STOPSIZE_1);
}

// Asks the server for what serial_open sets on a local device: no flow control, DTR and RTS
// raised.
void telnet_set_control(Telnet& t) {
    put_com_port_byte(t, COM_PORT_SET_CONTROL, COM_PORT_CONTROL_NO_FLOW);
    put_com_port_byte(t, COM_PORT_SET_CONTROL, COM_PORT_CONTROL_DTR_ON);
    put_com_port_byte(t, COM_PORT_SET_CONTROL, COM_PORT_CONTROL_RTS_ON);
}

void telnet_sent(Telnet& t, int count) {
    if (count <= 0) {
        return;
    }
    if (count >= t.out_length) {
        t.out_length = 0;
        return;
    }
    // The unsent rest moves to the front: with 10 bytes queued and 4 sent, 6 move down. The ranges
    // may overlap, which memmove allows.
    std::memmove(t.out, t.out + count, size_t(t.out_length - count));
    t.out_length -= count;
}
