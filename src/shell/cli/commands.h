#pragma once
// The commands of zoltlink-cli. Each takes the arguments after its name and
// returns the exit code.

struct Command {
    const char* name;
    const char* arguments; // for the usage text
    const char* help;
    int (*run)(int argc, char** argv);
};

extern const Command commands[];
extern const int command_count;
