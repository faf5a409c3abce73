#include "shell/cli/commands.h"

#include "files/service.h"
#include "link/engine.h"
#include "link/transact.h"
#include "panes/pane.h"
#include "platform/clock.h"
#include "shell/cli/copy_commands.h"
#include "shell/cli/front.h"
#include "shell/shell.h"

#include <cstdio>
#include <cstdlib>

namespace {

int serve(int argc, char**) {
    if (argc != 0) {
        std::fprintf(stderr, "zoltlink-cli: serve takes no arguments\n");
        return 2;
    }
    start_front();
    serve_until_quit();
    return 0;
}

// After giving way, serves the other computer until the link has been quiet
// for more than 9 ticks, as the idle step does before it asks again.
void serve_while_exchanging() {
    do {
        run_front_pass();
    } while (connected && !front_quitting() && ticks_since(last_exchange_at) <= 9);
}

// Diagnostic: asks the other computer for its directory N times, serving it
// in between, prints how the requests went, then serves until SIGINT or
// SIGTERM. A request that gave way or met a busy side is sent again after a
// quiet spell, up to 100 times.
int ping(int argc, char** argv) {
    int count = argc == 1 ? std::atoi(argv[0]) : 0;
    if (count <= 0) {
        std::fprintf(stderr, "zoltlink-cli: ping takes a positive count\n");
        return 2;
    }
    start_front();
    int answered = 0;
    int busy = 0;
    int failed = 0;
    if (connect_within_wait() == 0) {
        for (int i = 0; i < count && !front_quitting(); ++i) {
            i16 result = -ERR_BUSY;
            for (int tries = 0; tries < 100 && result == -ERR_BUSY && !front_quitting(); ++tries) {
                ++busy_depth;
                result = transact(REQ_CURDIR, 0);
                --busy_depth;
                if (result == -ERR_BUSY) {
                    ++busy;
                    serve_while_exchanging();
                }
            }
            if (result >= 0) {
                ++answered;
            } else {
                ++failed;
            }
        }
    }
    std::printf("ping: %d answered, %d busy, %d failed\n", answered, busy, failed);
    std::fflush(stdout);
    serve_until_quit();
    return answered == count ? 0 : 1;
}

} // namespace

const Command commands[] = {
    {"serve", "", "serve the other computer until SIGINT or SIGTERM", serve},
    {"send", "[--replace=ask|yes|no] LOCAL_PATH... REMOTE_DIR",
     "connect within --wait seconds and copy files and directories here into a directory of "
     "the other computer",
     send_command},
    {"receive", "[--replace=ask|yes|no] REMOTE_PATH... LOCAL_DIR",
     "connect within --wait seconds and copy files and directories of the other computer into "
     "a directory here",
     receive_command},
    {"ping", "N",
     "diagnostic: connect within --wait seconds, ask for the other computer's directory N "
     "times, print the results, then serve until SIGINT or SIGTERM",
     ping},
};

const int command_count = sizeof commands / sizeof commands[0];
