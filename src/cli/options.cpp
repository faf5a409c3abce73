/*
 * Turns argv into a CommandLine and prints the --help text, both from one table of options. The
 * table gives the reader its option names, and the index the reader hands back picks the row
 * again. Each option's value is checked and stored as it is read, while the other words are
 * collected. Only when the arguments run out are those words split into command and operands and
 * the given options held against what the command takes, because options may stand before the
 * command. A failed check leaves its sentence in error and ends the parse as PARSE_BAD_USAGE.
 */
#include "cli/options.h"

#include "cli/commands.h"
#include "platform/command_line.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

// A row's position is the option's number throughout the parse. A new row also needs its branch in
// take_option, which accepts a name it has no branch for and stores nothing. A newline in a help
// text starts a line that print_usage indents.
const OptionInfo option_infos[] = {
    {"port", 'p', "PORT", 0,
     "use this port alone, shown as COM1: a serial device,\n"
     "tcp:HOST:PORT, tcp-listen:[HOST:]PORT, unix:PATH,\n"
     "rfc2217:HOST:PORT, or COMn of the settings' \"Ports\" map"},
    {"allow-any-user", 0, nullptr, 0,
     "let any user of this computer be the peer of a\n"
     "loopback tcp-listen port or a unix: socket, not\n"
     "only this user and root"},
    {"wait", 'w', "SECONDS", 0, "how long list, send, receive and ping wait to\nconnect (30)"},
    {"replace", 0, "WHEN", TAKES_REPLACE,
     "send, receive: whether a destination that differs\n"
     "is replaced: ask (the default; asks on a terminal,\n"
     "else means no), yes or no"},
    {"keep-going", 0, nullptr, TAKES_KEEP_GOING,
     "send, receive: after a file of a directory that\n"
     "cannot be copied, copy the directory's other\n"
     "entries, and name every failure"},
    {"format", 0, "FORMAT", TAKES_FORMAT,
     "list: short (the default), long (exact sizes,\n"
     "ISO 8601 times and attributes) or json"},
    {"drive", 0, "C=DIR", TAKES_DRIVES,
     "serve: give the other computer this directory as\n"
     "drive C (again for more drives), in place of the\n"
     "drives of the settings"},
    {"read-only", 0, nullptr, TAKES_DRIVES,
     "serve: let the other computer read the drives but\nnot change them"},
    {"classic", 0, nullptr, 0,
     "speak only the classic protocol with the other\n"
     "computer, as every other edition does"},
    {"dos-names", 0, nullptr, 0,
     "use the DOS names (8.3) every other edition sees,\n"
     "keeping the rest of the extended link"},
    {"hidden", 0, nullptr, TAKES_DRIVES,
     "serve: show the names beginning with a dot, left\nout of every drive without it"},
    {"quiet", 'q', nullptr, 0, "print only errors and the closing report"},
    {"verbose", 'v', nullptr, 0, "also print each request between the computers,\nwith its result"},
    {"help", 'h', nullptr, 0, "show this text and exit"},
    {"version", 'V', nullptr, 0, "show the version and exit"},
};
// A const at namespace scope is private to its source file unless declared extern first, so the
// header's declaration has to come before this definition and the table's.
const int option_count = sizeof option_infos / sizeof option_infos[0];

namespace {

// The index of value among the words of an option; -1, with the words
// said in error, when it is none of them.
int word_index(const std::string& option, const char* value,
               std::initializer_list<const char*> words, std::string& error) {
    int i = 0;
    std::string said;
    for (const char* word : words) {
        if (std::strcmp(value, word) == 0) {
            return i;
        }
        // With ask, yes and no the separators are "", ", " and " or ", giving "ask, yes or no".
        said += std::string(i == 0 ? "" : i + 1 == int(words.size()) ? " or " : ", ") + word;
        ++i;
    }
    error = "--" + option + " takes " + said + ", not '" + value + "'";
    return -1;
}

// COM and a number, the form of the settings' ports.
bool is_com_name(const char* port) {
    // The test of port[3] keeps a bare "COM" out: its empty rest would otherwise count as all
    // digits, 0 == 0.
    return std::strncmp(port, "COM", 3) == 0 && port[3] &&
           std::strspn(port + 3, "0123456789") == std::strlen(port + 3);
}

// "C=DIR" or "C:=DIR": a drive letter, then its directory.
bool is_drive_form(const char* value) {
    // A missing '=' and one in first place both give key 0, which the last test refuses.
    const char* equals = std::strchr(value, '=');
    const std::ptrdiff_t key = equals ? equals - value : 0;
    // Clearing bit 0x20 makes a small ASCII letter a capital: 'c' is 0x63 and becomes 0x43, 'C'.
    const char letter = char(value[0] & ~0x20);
    return letter >= 'A' && letter <= 'Z' && (key == 1 || (key == 2 && value[1] == ':'));
}

// Takes one option's value into line; false with error set when it is bad.
bool take_option(int i, const char* value, CommandLine& line, std::string& error) {
    const std::string name = option_infos[i].name;
    if (name == "port") {
        // COM1 to COM4 are the settings' ports; a device or socket is named
        // by its own form, and an empty one names nothing.
        const bool settings_port =
            is_com_name(value) && value[3] >= '1' && value[3] <= '4' && !value[4];
        // COM0, COM5 and COM10 have the COM form but are not among the four, so they are refused
        // here instead of passing as device names.
        if (!value[0] || (is_com_name(value) && !settings_port)) {
            error = std::string("--port takes COM1 to COM4, a device such as ttyUSB0 or "
                                "/dev/ttyS0, or a socket form such as tcp:HOST:PORT, not '") +
                    value + "'";
            return false;
        }
        line.front.port = value;
    } else if (name == "allow-any-user") {
        line.front.allow_any_user = true;
    } else if (name == "wait") {
        if (!parse_count(value, &line.front.wait_seconds)) {
            error = std::string("--wait takes a whole number of seconds, not '") + value + "'";
            return false;
        }
    } else if (name == "replace") {
        const int answer = word_index(name, value, {"ask", "yes", "no"}, error);
        // The words stand in the order of ReplaceAnswer, so the index is the value: "yes" is 1,
        // REPLACE_YES. For an unknown word -1 is cast too, but the false returned below ends the
        // parse before the field is used.
        line.replace = ReplaceAnswer(answer);
        return answer >= 0;
    } else if (name == "keep-going") {
        line.keep_going = true;
    } else if (name == "format") {
        // These words must likewise keep the order of ListFormat.
        const int format = word_index(name, value, {"short", "long", "json"}, error);
        line.format = ListFormat(format);
        return format >= 0;
    } else if (name == "drive") {
        if (!is_drive_form(value)) {
            error =
                std::string("--drive takes LETTER=DIR, such as C=/srv/dos, not '") + value + "'";
            return false;
        }
        // Only the pointer is kept, so the argument's text must outlive line. Repeated options add
        // up in the order given, and a letter given twice is not noticed here.
        line.drives.push_back(value);
    } else if (name == "read-only") {
        line.read_only = true;
    } else if (name == "classic") {
        line.front.classic = true;
    } else if (name == "dos-names") {
        line.front.dos_names = true;
    } else if (name == "hidden") {
        line.hidden_shown = true;
    } else if (name == "quiet") {
        // Shares its field with --verbose, so the later of the two on the command line wins.
        line.front.verbosity = VERBOSITY_QUIET;
    } else if (name == "verbose") {
        line.front.verbosity = VERBOSITY_VERBOSE;
    }
    return true;
}

std::string command_names() {
    std::string names;
    for (int i = 0; i < command_count; ++i) {
        // Three names a, b and c come out as "a, b and c"; the test for the first comes before the
        // one for the last, so a single name gets no "and".
        names += std::string(i == 0                   ? ""
                             : i + 1 == command_count ? " and "
                                                      : ", ") +
                 commands[i].name;
    }
    return names;
}

const Command* find_command(const char* name) {
    for (int i = 0; i < command_count; ++i) {
        if (std::strcmp(commands[i].name, name) == 0) {
            return &commands[i];
        }
    }
    return nullptr;
}

// The command and its operands, and the options it does not take.
bool check_command(const std::vector<const char*>& words, const std::vector<bool>& given,
                   CommandLine& line, std::string& error) {
    if (words.empty()) {
        error = "no command given; the commands are " + command_names();
        return false;
    }
    // The match is exact, with no abbreviations or other letter case. The command must be known
    // before the options can be judged.
    line.command = find_command(words[0]);
    if (!line.command) {
        error =
            std::string("unknown command '") + words[0] + "'; the commands are " + command_names();
        return false;
    }
    const Command& command = *line.command;
    for (int i = 0; i < option_count; ++i) {
        // Refused when the option needs a bit the command lacks: TAKES_DRIVES (4) against a
        // command with options 9 leaves 4. A taken_by of 0 leaves nothing, so such an option
        // passes with every command.
        if (given[std::size_t(i)] && (option_infos[i].taken_by & ~command.options)) {
            error = std::string(command.name) + " takes no --" + option_infos[i].name;
            return false;
        }
    }
    line.operands.assign(words.begin() + 1, words.end());
    const int n = int(line.operands.size());
    // A negative max_operands means no upper limit.
    if (n < command.min_operands || (command.max_operands >= 0 && n > command.max_operands)) {
        error = std::string("wrong arguments for ") + command.name +
                "; usage: zoltlink-cli [OPTION]... " + command.name +
                (command.arguments[0] ? " " : "") + command.arguments;
        return false;
    }
    return true;
}

} // namespace

// Nine digits make at most 999,999,999, which fits a 32-bit int, so atoi cannot overflow. Signs
// and spaces are refused, zero is accepted, and *value stays untouched on failure.
bool parse_count(const char* text, int* value) {
    std::size_t length = std::strlen(text);
    if (length == 0 || length > 9 || std::strspn(text, "0123456789") != length) {
        return false;
    }
    *value = std::atoi(text);
    return true;
}

ParseOutcome parse_command_line(int argc, char** argv, CommandLine& line, std::string& error) {
    std::vector<OptionName> names;
    for (int i = 0; i < option_count; ++i) {
        const OptionInfo& o = option_infos[i];
        // Pushed in table order, so that the reader's index also fits option_infos and given. The
        // last member says whether the option takes a value.
        names.push_back({o.name, o.short_name, o.value != nullptr});
    }
    OptionReader reader;
    option_reader_start(reader, argc, argv, names.data(), option_count);
    line = CommandLine{};
    std::vector<const char*> words;
    std::vector<bool> given(option_count);
    const char* value;
    int known;
    while ((known = option_reader_next(reader, &value, error)) != OPTION_END) {
        if (known == OPTION_BAD) {
            return PARSE_BAD_USAGE;
        }
        if (known == OPTION_OPERAND) {
            words.push_back(value);
            continue;
        }
        const std::string name = option_infos[known].name;
        // Returns at once, so --help needs no command and hides mistakes after it, though not a
        // bad value before it.
        if (name == "help") {
            return PARSE_HELP;
        }
        if (name == "version") {
            return PARSE_VERSION;
        }
        if (!take_option(known, value, line, error)) {
            return PARSE_BAD_USAGE;
        }
        given[std::size_t(known)] = true;
    }
    return check_command(words, given, line, error) ? PARSE_RUN : PARSE_BAD_USAGE;
}

void print_usage(FILE* out) {
    std::fprintf(out, "Usage: zoltlink-cli [OPTION]... COMMAND [ARGUMENT]...\n"
                      "Serves, lists and copies the files of another computer joined by a serial\n"
                      "null-modem cable, without a window.\n"
                      "\n"
                      "Commands:\n");
    for (int i = 0; i < command_count; ++i) {
        const Command& c = commands[i];
        std::fprintf(out, "  %s%s%s\n      %s\n", c.name, c.arguments[0] ? " " : "", c.arguments,
                     c.help);
    }
    std::fprintf(out, "\nOptions:\n");
    for (int i = 0; i < option_count; ++i) {
        const OptionInfo& o = option_infos[i];
        char names[40];
        // Without a short name four blanks stand in for "-p, ", so the long names line up.
        std::snprintf(names, sizeof names, "%c%c%s--%s%s%s", o.short_name ? '-' : ' ',
                      o.short_name ? o.short_name : ' ', o.short_name ? ", " : "  ", o.name,
                      o.value ? "=" : "", o.value ? o.value : "");
        // Two blanks and 22 columns put the help at column 24, the same 24 blanks printed after a
        // newline below. A longer name column would push its first help line out of line.
        std::fprintf(out, "  %-22s", names);
        // Continued lines of the help keep its column.
        for (const char* h = o.help; *h; ++h) {
            std::fputc(*h, out);
            if (*h == '\n') {
                std::fprintf(out, "%24s", "");
            }
        }
        std::fputc('\n', out);
    }
    // This text is itself the format string, so a percent sign added to it must be doubled.
    std::fprintf(out, "\n"
                      "Options may come before or after the command and its arguments; -- ends\n"
                      "them. The other computer's paths are DOS paths, such as C:\\GAMES.\n"
                      "Data goes to the standard output; status, progress, questions and the\n"
                      "report go to the standard error.\n"
                      "\n"
                      "Exit status: 0 ready, 1 some items failed, 2 bad usage, 3 no connection,\n"
                      "4 the disk is full, 5 stopped, 6 the other computer is copying.\n");
}
