// zoltlink-cli: the headless front of ZOLT Link. It links the same link and
// file subsystems as the window front and runs the same idle step.
#include "shell/cli/commands.h"
#include "shell/cli/front.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The caller picks the stream: stdout when help was asked for, stderr after a usage mistake. The
// command list is read from the commands table, so an entry added there shows here without a
// change.
void print_usage(FILE* out) {
    std::fprintf(out,
                 "Usage: zoltlink-cli [--port DEVICE|COMn] [--wait SECONDS] COMMAND [ARGS]\n"
                 "\n"
                 "Options:\n"
                 "  --port DEVICE  use this port alone, shown as COM1: a serial device, or\n"
                 "                 tcp:HOST:PORT, tcp-listen:[HOST:]PORT, unix:PATH,\n"
                 "                 rfc2217:HOST:PORT\n"
                 "  --port COMn    use COMn of the settings' \"Ports\" map alone\n"
                 "  --wait SECONDS how long a command waits for the connection (30)\n"
                 "  --verbose      print each request of the other computer served, on stderr\n"
                 "  -h, --help     show this text\n"
                 "  -V, --version  show the name and version\n"
                 "\n"
                 "Commands:\n");
    for (int i = 0; i < command_count; ++i) {
        const Command& c = commands[i];
        // The space after the name depends on whether the command takes arguments, so a bare name
        // gets no trailing blank.
        std::fprintf(out, "  %s%s%s\n      %s\n", c.name, c.arguments[0] ? " " : "", c.arguments,
                     c.help);
    }
}

// The match is exact, case included. The result points into the table itself; null means that no
// command has the name.
const Command* find_command(const char* name) {
    for (int i = 0; i < command_count; ++i) {
        if (std::strcmp(commands[i].name, name) == 0) {
            return &commands[i];
        }
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    int i = 1;
    // Options stand before the command. The scan ends at the first word without a leading dash, so
    // a dash word after the command's name is left for the command.
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            print_usage(stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "-V") == 0 || std::strcmp(argv[i], "--version") == 0) {
            std::printf("zoltlink-cli (ZOLT Link) %s\n", ZL_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--verbose") == 0) {
            front_options.verbose = true;
            continue;
        }
        // The flags without a value are dealt with above. This test keeps argv[++i] below inside
        // the arguments.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "zoltlink-cli: %s needs a value\n", argv[i]);
            return 2;
        }
        if (std::strcmp(argv[i], "--port") == 0) {
            front_options.port = argv[++i];
        } else if (std::strcmp(argv[i], "--wait") == 0) {
            front_options.wait_seconds = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "zoltlink-cli: unknown option %s\n", argv[i]);
            print_usage(stderr);
            return 2;
        }
    }
    if (i >= argc) {
        print_usage(stderr);
        return 2;
    }
    const Command* command = find_command(argv[i]);
    if (!command) {
        std::fprintf(stderr, "zoltlink-cli: unknown command %s\n", argv[i]);
        print_usage(stderr);
        return 2;
    }
    // The command gets the words after its own name: for "zoltlink-cli --verbose list C:", argc is
    // 4 and i is 2, so it gets one word, argv[3].
    return command->run(argc - i - 1, argv + i + 1);
}
