#pragma once
// zoltlink-cli's command line in the GNU manner: options before or after
// the command and its arguments, --opt=VALUE or --opt VALUE, "--" ends the
// options, and every value is checked before anything starts.
#include "cli/front.h"

#include <cstdio>
#include <string>
#include <vector>

struct Command;

// The options only some commands take, as bits of Command::options.
enum : u8 {
    TAKES_REPLACE = 1,    // --replace
    TAKES_FORMAT = 2,     // --format
    TAKES_DRIVES = 4,     // --drive, --read-only, --hidden
    TAKES_KEEP_GOING = 8, // --keep-going
};

enum ReplaceAnswer : u8 { REPLACE_ASK, REPLACE_YES, REPLACE_NO };
enum ListFormat : u8 { LIST_SHORT, LIST_LONG, LIST_JSON };

struct CommandLine {
    const Command* command = nullptr;
    std::vector<const char*> operands; // after the command's name
    FrontOptions front = {nullptr, 30, VERBOSITY_NORMAL, false, false, false};
    ReplaceAnswer replace = REPLACE_ASK;
    bool keep_going = false; // a failed file of a directory does not end the directory
    ListFormat format = LIST_SHORT;
    std::vector<const char*> drives; // "C=DIR" each, in place of the settings' drives
    bool read_only = false;
    bool hidden_shown = false;
};

enum ParseOutcome { PARSE_RUN, PARSE_HELP, PARSE_VERSION, PARSE_BAD_USAGE };

// Reads the arguments into line. A bad usage is said in error, a sentence
// without the program's name.
ParseOutcome parse_command_line(int argc, char** argv, CommandLine& line, std::string& error);

// A count or a number of seconds: digits only, at most nine of them.
bool parse_count(const char* text, int* value);

// The --help text.
void print_usage(FILE* out);

// One option: its names, the name of its value (null for none), the
// commands that take it (0: all of them, else TAKES_* bits) and its help.
struct OptionInfo {
    const char* name;
    char short_name; // 0 when it has none
    const char* value;
    u8 taken_by;
    const char* help;
};
extern const OptionInfo option_infos[];
extern const int option_count;
