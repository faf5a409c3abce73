#pragma once
// The commands of zoltlink-cli. Each takes the parsed command line and
// returns the exit code.
#include "cli/options.h"

enum : int {
    EXIT_READY = 0,
    EXIT_SOME_FAILED = 1,
    EXIT_USAGE = 2,
    EXIT_NO_CONNECTION = 3,
    EXIT_DISK_FULL = 4,
    EXIT_STOPPED = 5,
    EXIT_BUSY = 6,
};

struct Command {
    const char* name;
    const char* arguments; // for the usage text
    const char* help;
    u8 options; // the TAKES_* options it takes beside those of every command
    int min_operands;
    int max_operands; // -1: no limit
    int (*run)(const CommandLine& line);
};

extern const Command commands[];
extern const int command_count;

// Says what is wrong with the usage on stderr, with the hint to --help;
// returns EXIT_USAGE.
int usage_error(const std::string& message);
