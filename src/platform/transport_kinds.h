#pragma once
// The operations of each kind of transport, and the socket helpers that the
// TCP, Unix and telnet kinds share. Only the transport files use this.
#include "platform/transport.h"

struct TransportOps {
    // address: the name without its kind's prefix.
    int (*open)(Transport& t, const char* address);
    int (*read)(Transport& t, u8* buffer, int max);
    int (*write)(Transport& t, const u8* bytes, int count);
    int (*output_pending)(Transport& t);
    int (*set_speed)(Transport& t, u32 rate);
    void (*finish_sending)(Transport& t);
    void (*discard_output)(Transport& t);
    void (*close)(Transport& t);
};

// Each kind's table of operations.
const TransportOps& serial_transport();
const TransportOps& tcp_transport();
const TransportOps& tcp_listen_transport();
const TransportOps& unix_transport();
const TransportOps& rfc2217_transport();

// Splits "HOST:PORT" or "[HOST]:PORT"; a lone "PORT" takes default_host
// when one is given. False when the address has no such form.
bool split_host_port(const char* address, const char* default_host, char* host, int host_size,
                     char* port, int port_size);
// Starts a TCP connection without waiting for it: t.fd is set and
// t.connecting tells whether it is still being made. 0 or minus an errno.
int socket_connect_tcp(Transport& t, const char* address);
// Whether a connection being made has been made; LINE_LOST when it failed
// (and t is closed), 0 while it is still on its way, 1 once it stands.
int socket_connected(Transport& t);
// recv and send on a connected socket: bytes, 0 for none now, LINE_LOST.
int socket_receive(int fd, u8* buffer, int max);
int socket_send(int fd, const u8* bytes, int count);
// Bytes the kernel still holds for sending.
int socket_unsent(int fd);
void socket_close(Transport& t);
