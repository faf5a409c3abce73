// zoltlink-cli: the headless front of ZOLT Link. It links the same link and
// file subsystems as the window front and runs the same idle step.
#include "cli/cli_state.h"
#include "cli/commands.h"
#include "cli/front.h"
#include "cli/options.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    CommandLine line;
    std::string error;
    switch (parse_command_line(argc, argv, line, error)) {
    case PARSE_HELP:
        print_usage(stdout);
        return EXIT_READY;
    case PARSE_VERSION:
        std::printf("zoltlink-cli (ZOLT Link) %s\n", ZL_VERSION);
        return EXIT_READY;
    case PARSE_BAD_USAGE:
        return usage_error(error);
    case PARSE_RUN:
        break;
    }
    cli_state().front_options = line.front;
    return line.command->run(line);
}
