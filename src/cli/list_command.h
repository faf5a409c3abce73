#pragma once
// zoltlink-cli list. Takes the parsed command line and returns the exit
// code.
#include "cli/options.h"

int list_command(const CommandLine& line);

// The JSON text of a string: quoted, with quotes, backslashes and control
// characters escaped.
std::string json_string(const char* utf8);
