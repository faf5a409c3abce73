#pragma once
// Everything the platform layer changes while the program runs: the seams
// that tests replace (the clock, the serial driver's calls, the file
// primitives, the device trees, the lock directories), the front's hooks of this context,
// and the DOS drives with their directory cache.
#include "platform/clock.h"
#include "platform/dosfs_state.h"
#include "platform/hooks.h"
#include "platform/port_diagnosis.h"
#include "platform/serial.h"

#include <cstdint>

struct PlatformState {
    // The millisecond source; unit tests replace it to move time at will.
    std::uint64_t (*clock_source)() = monotonic_ms;
    // A pause on the clock (pause_ms), moved with it by such tests.
    void (*clock_pause)(int ms) = sleep_ms;
    // The calls that touch this computer's files, free space among them;
    // replaceable, so that a failed write or a full disk can be staged.
    FsOps fs_ops;
    // Where the devices and their driver information are.
    DiagnosisRoots diagnosis_roots = {"/dev", "/sys"};
    // Where lock files are kept.
    const char* serial_lock_dirs[2] = {"/run/lock", "/var/lock"};
    // What the serial code asks of the driver.
    SerialOps serial_ops = real_serial_ops();
    // What this context's core tells its front.
    FrontHooks front_hooks;
    // The settings file could not be written, and the user has been told.
    bool unsaved_told = false;
    DosDrivesState dos;
};

// The record of the context in force, made on first use.
PlatformState& platform_state();
