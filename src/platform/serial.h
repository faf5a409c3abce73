#pragma once
// Serial devices over termios: raw 8N1 without flow control, DTR and RTS
// raised, held exclusively, never blocking.
#include "platform/types.h"

enum SerialQueue { SERIAL_TRANSMIT, SERIAL_BOTH };

// Opens the device at 9,600 baud. Returns the descriptor, or -1 when the
// device is missing, not a terminal, or held by another program.
int serial_open(const char* device);
// Gives up exclusive use and closes.
void serial_close(int fd);
// Sets the rate (one of the speed table's) and discards both queues.
// Returns 0, or -1 when the rate cannot be set.
int serial_set_speed(int fd, u32 rate);
// Reads what has arrived, at most max bytes; 0 when nothing has.
int serial_read(int fd, u8* buffer, int max);
void serial_flush(int fd, SerialQueue queue);
// Whether device names the terminal already open as fd.
bool serial_same_device(const char* device, int fd);

// Writing and the output queue, replaceable by tests: a pseudo-terminal
// reports no output queue, so a full or stuck line cannot be made otherwise.
struct SerialOps {
    // Bytes accepted for sending, 0 when none fit.
    int (*write)(int fd, const u8* bytes, int count);
    // Bytes waiting to be sent.
    int (*output_pending)(int fd);
};
extern SerialOps serial_ops;
