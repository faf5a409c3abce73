#pragma once
// Serial devices over termios: raw 8N1 without flow control, DTR and RTS
// raised, held exclusively, never blocking.
#include "platform/types.h"

// From a read or a write: the far end has gone (hung up, unplugged).
constexpr int LINE_LOST = -1;

// Whether a read or write that failed with error means that the line has
// gone, rather than that it was only interrupted or found nothing to do.
bool line_gone(int error);

enum SerialQueue { SERIAL_TRANSMIT, SERIAL_BOTH };

// Opens the device at 9,600 baud. Returns the descriptor, or minus the
// reason: ENOENT, EACCES, EBUSY when another program holds it (its lock,
// exclusive use, or a lock file of a running process), ENOTTY when it is
// no terminal, or what else the system said.
int serial_open(const char* device);
// Gives up exclusive use and closes.
void serial_close(int fd);
// Sets the rate (one of the speed table's) and discards both queues.
// Returns 0, or -1 when the rate cannot be set.
int serial_set_speed(int fd, u32 rate);
// Reads what has arrived, at most max bytes; 0 when nothing has, LINE_LOST
// once the device has hung up.
int serial_read(int fd, u8* buffer, int max);
void serial_flush(int fd, SerialQueue queue);
// Whether device names the terminal already open as fd.
bool serial_same_device(const char* device, int fd);
// Asks the driver to hand over received bytes at once instead of holding
// them for its latency timer. True when this changed the setting, which
// serial_end_low_latency then gives back.
bool serial_start_low_latency(int fd);
void serial_end_low_latency(int fd);
// The process that holds the device by a lock file (LCK..name in a lock
// directory), 0 when none does, the process has ended, or it does not hold
// the device open (its process id was reused).
int serial_lock_file_holder(const char* device);
// Another process that has the device open, as its descriptors in /proc
// show (only those of processes this one may look at); 0 when none does.
int serial_device_user(const char* device);
// Where lock files are kept (PlatformState::serial_lock_dirs): /run/lock
// and /var/lock; tests use their own.

// What the serial code asks of the driver, replaceable by tests: a
// pseudo-terminal reports no output queue and has no serial settings, so a
// full or stuck line or a driver's latency cannot be made otherwise.
struct SerialOps {
    // Bytes accepted for sending, 0 when none fit, LINE_LOST.
    int (*write)(int fd, const u8* bytes, int count);
    // Bytes waiting to be sent.
    int (*output_pending)(int fd);
    // Waits until the last queued byte has left the line.
    void (*drain)(int fd);
    // The driver's serial flags (ASYNC_*), or -1 where it has none.
    int (*get_serial_flags)(int fd);
    // Sets them; 0, or -1 when the driver refuses.
    int (*set_serial_flags)(int fd, int flags);
};
// The driver's own calls: the default of PlatformState::serial_ops.
SerialOps real_serial_ops();
