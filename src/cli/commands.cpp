/*
 * Ties each command name to its operand limits, its accepted options and the function that runs
 * it, and implements the two commands that stay up until a quit signal. A handler gets the parsed
 * command line and returns the exit code. Here, arguments are checked first and refused through
 * usage_error, then the front is started, and serve_until_quit holds the process until the end.
 */
#include "cli/commands.h"

#include "cli/copy_commands.h"
#include "cli/front.h"
#include "cli/journal.h"
#include "cli/list_command.h"
#include "cli/ports_command.h"
#include "files/fs.h"
#include "files/requester.h"
#include "link/link_state.h"
#include "link/ports.h"
#include "link/protocol.h"
#include "platform/dosfs.h"

#include <cstdio>
#include <vector>

namespace {

int serve(const CommandLine& line) {
    const std::vector<const char*>& drives = line.drives;
    // Drives on the command line replace those of the settings; the two sets are not merged.
    int mapped = drives.empty() ? map_settings_drives()
                                : map_given_drives(drives.data(), int(drives.size()));
    if (mapped == 0) {
        return usage_error("there is no drive to serve; give one with --drive C=DIR or in "
                           "section \"Drives\" of the settings");
    }
    // The flags go to every drive number, mapped or not, so the loop need not know which were
    // mapped. They are set before start_front so that they hold from the first request served.
    for (int drive = 0; drive < DOS_DRIVES; ++drive) {
        if (line.read_only) {
            dos_set_read_only(drive, true);
        }
        if (line.hidden_shown) {
            dos_set_hidden_shown(drive, true);
        }
    }
    start_journal();
    report_shares();
    start_front();
    if (link_state().port_count == 0) {
        // An adapter may be plugged in, or a server started, later.
        say(LOG_LEVEL_WARNING, "zoltlink-cli: waiting for a port to open; trying again every few "
                               "seconds\n");
    }
    // Ready once the ports are open, or being tried again, and looked on.
    notify_service_manager("READY=1");
    serve_until_quit();
    notify_service_manager("STOPPING=1");
    return EXIT_READY;
}

// Diagnostic: asks the other computer for its directory N times, serving it
// in between, prints how the requests went, then serves until SIGINT or
// SIGTERM. A request that gave way or met a busy side is sent again after a
// quiet spell, up to 100 times.
int ping(const CommandLine& line) {
    const char* typed = line.operands[0];
    int count = 0;
    if (!parse_count(typed, &count) || count == 0) {
        return usage_error(std::string("ping takes a count from 1 up, not '") + typed + "'");
    }
    start_front();
    int answered = 0;
    int busy = 0;
    int failed = 0;
    // Without a connection the loop is skipped and all counts stay 0, but ping still prints them
    // and serves.
    if (connect_within_wait() == 0) {
        for (int i = 0; i < count && !front_quitting(); ++i) {
            // Retries add to busy through the pointer, while the final result counts once as
            // answered or failed, so busy can exceed count.
            const i16 result = request_until_taken(
                [](void*) {
                    char directory[PATH_SIZE];
                    return request_current_directory(1, directory, PATH_SIZE);
                },
                nullptr, &busy);
            if (result >= 0) {
                ++answered;
            } else {
                ++failed;
            }
        }
    }
    std::printf("ping: %d answered, %d busy, %d failed\n", answered, busy, failed);
    // Stdout to a pipe or file is buffered, and the next call blocks until a signal; without the
    // flush a reader would wait that long for the result.
    std::fflush(stdout);
    serve_until_quit();
    // A quit midway also counts as failure: 3 answered of 5 gives EXIT_SOME_FAILED even with
    // failed at 0.
    return answered == count ? EXIT_READY : EXIT_SOME_FAILED;
}

} // namespace

// send and receive need at least 2 operands because the last one is the target.
const Command commands[] = {
    {"serve", "",
     "serve the other computer until SIGINT or SIGTERM: the drives of the\n"
     "      settings, or those of --drive",
     TAKES_DRIVES, 0, 0, serve},
    {"list", "[REMOTE_DIR]",
     "connect within --wait seconds and print the entries of a directory\n"
     "      of the other computer, such as C:\\GAMES; without one, its drives",
     TAKES_FORMAT, 0, 1, list_command},
    {"send", "LOCAL_PATH... REMOTE_DIR",
     "connect within --wait seconds and copy files and directories of this\n"
     "      computer into the other computer's directory, such as C:\\INCOMING",
     TAKES_REPLACE | TAKES_KEEP_GOING, 2, -1, send_command},
    {"receive", "REMOTE_PATH... LOCAL_DIR",
     "the same from the other computer into a directory of this computer",
     TAKES_REPLACE | TAKES_KEEP_GOING, 2, -1, receive_command},
    {"ping", "N",
     "diagnostic: connect within --wait seconds, ask for the other computer's\n"
     "      directory N times, print the results, then serve until SIGINT or SIGTERM",
     0, 1, 1, ping},
    {"ports", "",
     "show COM1 to COM4 with what each names and its state, then the serial\n"
     "      devices of this computer that no COM port names, with the line that maps one",
     0, 0, 0, ports_command},
};

// Computed here because the header declares the array without a size.
const int command_count = sizeof commands / sizeof commands[0];

int usage_error(const std::string& message) {
    // The message is passed as an argument, so a percent sign in a typed path prints unchanged.
    std::fprintf(stderr, "zoltlink-cli: %s\nTry 'zoltlink-cli --help' for more information.\n",
                 message.c_str());
    return EXIT_USAGE;
}
