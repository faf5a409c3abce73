#pragma once
// The steps of start-up and ending that need no window.

// The pane entry blocks and the CRC-32 table; false when memory cannot be had.
bool prepare_program();
// Removes what killed writes of the settings file left, maps the drives,
// reads "Directory" into pane 0's path (the current directory when it does
// not name one) and "Port" into port_choice.
void read_settings();
// Opens the ports for port_choice, starts the link and shows what the
// drives give the other computer, with a notice that stays for drive
// settings left out and read-only drives writable through another.
void start_link();
// The goodbye to the other computer and the closing of the ports; runs once
// however the program ends.
void end_program();
