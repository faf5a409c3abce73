#pragma once
// zoltlink-cli send and receive. Each takes the parsed command line and
// returns the exit code.
#include "cli/options.h"

int send_command(const CommandLine& line);
int receive_command(const CommandLine& line);

// The time a file's rest takes at this speed: "42 s", "3:05", "1:02:05";
// "" when the speed is not known yet.
std::string time_left_text(u32 bytes_left, u32 bytes_per_second);
