#pragma once
// Application-wide state of the shell: the flags that tie stopping and
// closing together, the port setting, the idle-step bookkeeping, the
// settings file, and the nested message pump that long waits call.
#include "platform/types.h"

// Start-up, message loop and settings.
extern u8 port_choice;       // 0 Automatic, 1 to 4 COM1 to COM4
extern Ticks looking_since;  // start of the present search for the other computer
extern u32 looking_since_32; // the same moment in 32-bit ticks, for the elapsed time
extern u8 stop_requested;    // the user asked that the running operation stop
extern u8 close_pending;     // the main window closes as soon as no copy runs

// Main window procedure and commands: idle-step bookkeeping.
extern u8 user_disconnected;
extern Ticks ports_opened_at;
extern u8 remote_list_state; // 0 due, 1 listed, 3 failed, 2 no connection
extern Ticks last_exchange_at;
extern u8 peer_changes; // 1: the other computer read a file here; 2: it wrote here

// The work of one pass of the main loop that finds no window event waiting.
void idle_step();

// Sets stop_requested (Stop, Esc, a close during a copy, a quit while
// waiting) and counts the request in stop_serial, so that a wait can tell a
// stop asked for after it began from one left over from before.
void request_stop();
extern u32 stop_serial;

// Dispatches every waiting window event and returns.
void yield_messages();
// The stop flag as the waiting code sees it.
u8 should_stop();

// Waits at most timeout_ms for input on the current port or for a window
// event. Every wait of the link and the copy engine sleeps here instead of
// spinning; callers keep their own tick bounds.
void wait_briefly(int timeout_ms);

// Settings file ZOLTLINK.INI, section "ZOLT Link". The buffer holds 260 bytes.
int get_setting(const char* key, char* buffer);
void put_setting(const char* key, const char* value);
