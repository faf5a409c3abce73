#pragma once
// The main window's commands, the check marks of the Serial port menu, and
// the keys, double clicks and close requests the window passes on.
#include "panes/command_ids.h"

void dispatch_command(u16 command);
void choose_port(u8 choice);
void check_port_menu();
// The Serial port menu's item for COM port n: "COM&1\t/dev/ttyUSB0", with
// "(missing)" after a device that is not there.
void port_menu_text(u8 n, char* out, int size);

// A key pressed in pane's list: KEY_HANDLED, or KEY_DEFAULT for the list's
// own action.
int list_key(int pane, u16 key);
// A notification from pane's list.
void list_notify(int pane, u16 notification);
// The user asks to close the window: true when it is to be destroyed now,
// false when the close waits for the running operation to end.
bool accept_close();
