#pragma once
// Ports behind one set of operations, whatever carries their bytes: a
// serial device, a TCP connection made or taken, a Unix stream socket, or a
// serial server's port over telnet with COM port control. The port manager
// drives a Transport; the link engine never learns which kind it is.
//
// Port names: a device path, "tcp:HOST:PORT", "tcp-listen:PORT" or
// "tcp-listen:HOST:PORT" (127.0.0.1 unless a host is written; one peer at a
// time), "unix:PATH", "rfc2217:HOST:PORT". A host may be an IPv6 address in
// brackets.
#include "platform/serial.h"
#include "platform/telnet.h"
#include "platform/types.h"

enum TransportKind : u8 {
    TRANSPORT_SERIAL,
    TRANSPORT_TCP,
    TRANSPORT_TCP_LISTEN,
    TRANSPORT_UNIX,
    TRANSPORT_RFC2217,
};

// Who may be at the other end of a socket on this computer. Any user of it
// can reach a loopback port or a Unix socket, so by default a tcp-listen
// port on loopback takes only peers that run as this user or as root, and
// a unix: port connects only to a socket of this user's or root's.
enum PeerUsers : u8 {
    PEERS_OF_THIS_USER,
    PEERS_OF_ANY_USER,
};

struct Transport {
    u8 kind;
    int fd;               // the line, -1 while closed or while listening without a peer
    int listen_fd;        // tcp-listen: the listening socket, -1 otherwise
    bool connecting;      // a TCP connection is still being made
    bool low_latency_set; // serial: this side turned the driver's low latency on
    u32 rate;             // the rate last set
    u8 peer_users;        // PeerUsers
    bool peer_greeted;    // tcp-listen: the link has taken a hello from the present peer
    Ticks peer_taken_at;  // tcp-listen: when the present peer was taken
    Telnet telnet;        // rfc2217
};

TransportKind transport_kind(const char* name);

// Opens the port at 9,600 baud: 8 data bits, no parity, one stop bit, raw,
// no flow control, DTR and RTS raised where there are such lines; sockets
// without Nagle's delay. Returns 0, or minus the system's error number.
int transport_open(Transport& t, const char* name, PeerUsers peer_users = PEERS_OF_THIS_USER);
// Open: reads and writes reach a line, or a listener waits for its peer.
bool transport_is_open(const Transport& t);
// Bytes read, at most max; 0 when none have arrived; LINE_LOST when the far
// end has gone (hung up, unplugged, closed or reset the connection). A lost
// transport is closed, except that a listener waits for its next peer.
int transport_read(Transport& t, u8* buffer, int max);
// Bytes taken for sending, 0 when none fit now, or LINE_LOST. Without a
// line yet (a connection being made, a listener without a peer) the bytes
// are taken and go nowhere, as on a serial port without a cable.
int transport_write(Transport& t, const u8* bytes, int count);
// Bytes taken but not yet sent. Moves on what waits in this program first.
int transport_output_pending(Transport& t);
// Sets the line's rate and discards what has arrived. On raw sockets there
// is no line to set. 0, or LINE_LOST when the line has gone or the rate
// cannot be set; the transport is then lost as on a read.
int transport_set_speed(Transport& t, u32 rate);
// Once nothing is pending: waits for the last bytes to leave the line.
void transport_finish_sending(Transport& t);
// Discards what has been taken but not sent.
void transport_discard_output(Transport& t);
void transport_close(Transport& t);
// The descriptor that turns readable on input or a new peer; -1 for none.
int transport_poll_fd(const Transport& t);
// Whether name is another name of the port open as t under open_name: a
// link to the same device, or the same socket address written alike.
bool transport_same_port(const char* name, const Transport& t, const char* open_name);
// The link has taken a hello from the peer of a tcp-listen port: it keeps
// its place. Until then a newer peer takes the place of the present one,
// so that one that never speaks cannot hold the port.
void transport_peer_greeted(Transport& t);
// Ticks since a tcp-listen port took a peer that has not been greeted; 0
// when there is none.
Ticks transport_ungreeted_for(const Transport& t);
// Closes the peer of a tcp-listen port; it goes on listening.
void transport_drop_peer(Transport& t);
// A tcp-listen port on an address other than loopback: anyone who can
// reach it can reach this computer's drives.
bool transport_listens_openly(const char* name);
