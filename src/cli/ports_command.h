#pragma once
// zoltlink-cli ports. Takes the parsed command line and returns the exit
// code.
#include "cli/options.h"

int ports_command(const CommandLine& line);
