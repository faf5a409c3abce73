#pragma once
// A command line in the GNU manner, read with getopt_long: options before,
// between or after the operands, --opt=VALUE or --opt VALUE, short options
// together, any beginning of a long name that is its own, and "--" ends the
// options. What is wrong is said as a sentence without the program's name.
#include <getopt.h>
#include <string>
#include <vector>

struct OptionName {
    const char* name;
    char short_name; // 0 when it has none
    bool takes_value;
};

struct OptionReader {
    int argc;
    char** argv;
    const OptionName* names;
    int count;
    std::vector<option> longs;
    std::string shorts;
    bool options_ended; // after "--" or the last option, only operands are left
};

// What option_reader_next gives beside an option's index into names.
enum : int { OPTION_END = -1, OPTION_OPERAND = -2, OPTION_BAD = -3 };

// Starts reading argv afresh (argv[0] is the program).
void option_reader_start(OptionReader& r, int argc, char** argv, const OptionName* names,
                         int count);

// The index into names of the next option, its value in *value (null when it
// takes none); OPTION_OPERAND with the operand in *value; OPTION_END after the
// last; OPTION_BAD with the reason in error.
int option_reader_next(OptionReader& r, const char** value, std::string& error);
