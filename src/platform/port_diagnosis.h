#pragma once
// What is wrong with a port and how to mend it, in words for the user; the
// serial devices of this computer; the state of a port as far as it can be
// told without opening it.
#include "platform/types.h"

// Where the devices and their driver information are
// (PlatformState::diagnosis_roots); tests point them at a made-up tree.
struct DiagnosisRoots {
    const char* dev; // "/dev"
    const char* sys; // "/sys"
};

// The reason that name could not be opened (error: the system's error
// number, as transport_open gave it) with its remedy, as one or two
// sentences.
void describe_open_failure(const char* name, int error, char* out, int size);
// The same after the COM port it was for: "COM1 (/dev/ttyUSB0): ...".
void describe_com_open_failure(u8 com, const char* name, int error, char* out, int size);

// The process that holds a device by a lock (flock or lock file); 0 when
// none is known.
int port_lock_holder(const char* device);
// Why an open serial port may not have reached the other computer: another
// program that holds it too, by a lock or an open descriptor, when this
// computer can tell which ("COM1 (/dev/ttyUSB0) is in use by another
// program (process 123, minicom)."), else that one may.
void describe_shared_port(u8 com, const char* device, char* out, int size);

constexpr int SERIAL_DEVICES_MAX = 32;
constexpr int SERIAL_DEVICE_NAME_SIZE = 256;

// The serial devices present: /dev/serial/by-id/* (stable names, given in
// place of the ttyUSB or ttyACM they lead to), ttyUSB*, ttyACM*, and the
// ttyS* that have a UART behind them. Returns how many were written.
int find_serial_devices(char (*names)[SERIAL_DEVICE_NAME_SIZE], int max);

// Whether what the name names is there now: the device, the Unix socket;
// network ports count as there until they are tried.
bool port_exists(const char* name);

// One port's state in a few words ("present", "missing", "permission
// denied: …", "in use by process 123 (minicom)", …); true when nothing is
// known to keep it from opening.
bool describe_port_state(const char* name, char* out, int size);
