/*
 * Holds the table that ties each zoltlink-cli command to its usage text and handler, and
 * implements the two handlers that go on serving until told to quit. Both check their arguments
 * first and return 2 on bad ones, then call start_front and finish in serve_until_quit. The other
 * handlers in the table come from the included command headers.
 */
#include "shell/cli/commands.h"

#include "link/ports.h"
#include "link/protocol.h"
#include "link/transact.h"
#include "platform/dosfs.h"
#include "shell/cli/copy_commands.h"
#include "shell/cli/front.h"
#include "shell/cli/list_command.h"
#include "shell/cli/ports_command.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The drives are mapped and, if asked, made read-only before start_front, so that serving does not
// begin with a drive that can still be written.
int serve(int argc, char** argv) {
    std::vector<const char*> drives;
    bool read_only = false;
    for (int i = 0; i < argc; ++i) {
        // A --drive at the very end has no value to take, so it falls through to the usage
        // message.
        if (std::strcmp(argv[i], "--drive") == 0 && i + 1 < argc) {
            drives.push_back(argv[++i]);
        } else if (std::strcmp(argv[i], "--read-only") == 0) {
            read_only = true;
        } else {
            std::fprintf(stderr, "zoltlink-cli: serve [--drive C=DIR]... [--read-only]\n");
            return 2;
        }
    }
    // Drives given on the command line replace those of the settings; the two sets are not merged.
    int mapped = drives.empty() ? map_settings_drives()
                                : map_given_drives(drives.data(), int(drives.size()));
    if (mapped == 0) {
        std::fprintf(stderr, "zoltlink-cli: there is no drive to serve; give one with --drive "
                             "C=DIR or in section \"Drives\" of the settings\n");
        return 2;
    }
    // The flag is part of the loop condition, so without --read-only the body does not run. With
    // it every drive number is marked, mapped or not.
    for (int drive = 0; read_only && drive < DOS_DRIVES; ++drive) {
        dos_set_read_only(drive, true);
    }
    start_front();
    if (port_count == 0) {
        // An adapter may be plugged in, or a server started, later.
        std::fprintf(stderr, "zoltlink-cli: waiting for a port to open; trying again every few "
                             "seconds\n");
    }
    serve_until_quit();
    return 0;
}

// Diagnostic: asks the other computer for its directory N times, serving it
// in between, prints how the requests went, then serves until SIGINT or
// SIGTERM. A request that gave way or met a busy side is sent again after a
// quiet spell, up to 100 times.
int ping(int argc, char** argv) {
    // A missing, extra or non-numeric argument becomes 0 here, so one test refuses them together
    // with zero and negative counts.
    int count = argc == 1 ? std::atoi(argv[0]) : 0;
    if (count <= 0) {
        std::fprintf(stderr, "zoltlink-cli: ping takes a positive count\n");
        return 2;
    }
    start_front();
    int answered = 0;
    int busy = 0;
    int failed = 0;
    // Without a connection the loop is skipped: the line printed shows three zeros, serving still
    // follows, and the exit code is 1.
    if (connect_within_wait() == 0) {
        for (int i = 0; i < count && !front_quitting(); ++i) {
            const i16 result =
                request_until_taken([](void*) { return transact(REQ_CURDIR, 0); }, nullptr, &busy);
            if (result >= 0) {
                ++answered;
            } else {
                ++failed;
            }
        }
    }
    std::printf("ping: %d answered, %d busy, %d failed\n", answered, busy, failed);
    // Serving may last for hours; without the flush, results sent to a pipe or file would stay in
    // the buffer meanwhile.
    std::fflush(stdout);
    serve_until_quit();
    // With a count of 5, four answers give 1, and so does a quit before the fifth request.
    return answered == count ? 0 : 1;
}

} // namespace

// Entries follow the field order of Command. The declaration in commands.h gives this const array
// external linkage; without it the table would be local to this file.
const Command commands[] = {
    {"serve", "[--drive C=DIR]... [--read-only]",
     "serve the other computer until SIGINT or SIGTERM. --drive (repeatable) gives it these\n"
     "      directories as drives instead of those of the settings; --read-only lets it read\n"
     "      but not change them. Exit status 2 when no drive can be served",
     serve},
    {"ping", "N",
     "diagnostic: connect within --wait seconds, ask for the other computer's directory N "
     "times, print the results, then serve until SIGINT or SIGTERM",
     ping},
    {"list", "REMOTE_DIR",
     "connect within --wait seconds and print the entries of a directory of the other computer",
     list_command},
    {"send", "[--replace=ask|yes|no] LOCAL_PATH... REMOTE_DIR",
     "connect within --wait seconds and send the files and directories into the other\n"
     "      computer's directory REMOTE_DIR, such as C:\\INCOMING. --replace answers the\n"
     "      question for a destination that differs: ask (on a terminal; without one, no),\n"
     "      yes or no. Exit status: 0 ready, 1 some files could not be copied, 2 bad usage,\n"
     "      3 no connection, 4 the disk is full, 5 stopped (SIGINT), 6 the other computer\n"
     "      is copying",
     send_command},
    {"receive", "[--replace=ask|yes|no] REMOTE_PATH... LOCAL_DIR",
     "the same from the other computer into LOCAL_DIR here; the same exit status", receive_command},
    {"ports", "",
     "show COM1 to COM4 with what each names and its state, then the serial devices of this\n"
     "      computer that no COM port names, with the line that maps one",
     ports_command},
};

// Computed here because the header declares the array without a size, so its users cannot apply
// sizeof to it.
const int command_count = sizeof commands / sizeof commands[0];
