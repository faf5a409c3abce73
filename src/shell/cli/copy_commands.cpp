// zoltlink-cli send and receive: one copy operation from paths given on the
// command line, with the Replace question and the progress on the terminal.
#include "shell/cli/copy_commands.h"

#include <poll.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/copy.h"
#include "files/fs.h"
#include "files/operation.h"
#include "files/requester.h"
#include "link/engine.h"
#include "link/frames.h"
#include "link/ports.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/dosfs.h"
#include "platform/hooks.h"
#include "platform/status.h"
#include "platform/text.h"
#include "shell/cli/front.h"
#include "shell/cli/terminal.h"

namespace {

// The help text of send in commands.cpp lists these numbers for scripts to rely on; change both
// together.
enum : int {
    EXIT_READY = 0,
    EXIT_SOME_FAILED = 1,
    EXIT_USAGE = 2,
    EXIT_NO_CONNECTION = 3,
    EXIT_DISK_FULL = 4,
    EXIT_STOPPED = 5,
    EXIT_BUSY = 6,
};

constexpr std::uint64_t PROGRESS_LINE_MS = 5000;
constexpr std::uint64_t QUESTION_TICK_MS = 55;
constexpr int BAR_WIDTH = 20;

// The answer to every Replace question: 0 asks on the terminal.
u8 replace_answer;

// Set once by run_copy: true when stdout is a terminal, where one line is redrawn in place.
bool progress_in_place;
// True while a progress line without a newline stands on the terminal and must be erased before
// other output.
bool progress_shown;
// 0 until the first line is printed, so that one does not wait for the interval.
std::uint64_t progress_printed_at;
char status_seen[sizeof status_text];
// The dispatch hook that run_copy replaced; dispatch_with_progress passes control on to it.
void (*front_dispatch)();

// progress_shown is set only when drawing in place, so the escape sequence does not end up in
// redirected output.
void erase_progress() {
    if (progress_shown) {
        std::fputs("\r\033[K", stdout);
        std::fflush(stdout);
        progress_shown = false;
    }
}

// Halving both numbers keeps the product within 32 bits: a total of at most 1000000 times 100 is
// 100000000. For 1500000 of 3000000, two halvings give 375000 of 750000, hence 50. A total of 0
// counts as 100 percent, which also avoids a division by zero.
int percent_done() {
    u32 position = progress_position;
    u32 total = progress_total;
    while (total > 1000000) {
        position >>= 1;
        total >>= 1;
    }
    return position >= total ? 100 : int(position * 100 / total);
}

// The status area's repaint: the progress line with a bar on a terminal,
// else a line now and then.
void show_progress_line() {
    if (!progress_text[0]) {
        return;
    }
    int percent = percent_done();
    if (progress_in_place) {
        char bar[BAR_WIDTH + 1];
        // Rounded down: 37 percent gives 37 * 20 / 100 = 7 marks, and the bar is full only at 100.
        int filled = percent * BAR_WIDTH / 100;
        for (int i = 0; i < BAR_WIDTH; ++i) {
            bar[i] = i < filled ? '#' : '.';
        }
        bar[BAR_WIDTH] = 0;
        std::printf("\r\033[K[%s] %3d%%  %s", bar, percent, terminal_text(progress_text).c_str());
        std::fflush(stdout);
        progress_shown = true;
        return;
    }
    std::uint64_t now = clock_ms();
    if (progress_printed_at != 0 && now - progress_printed_at < PROGRESS_LINE_MS) {
        return;
    }
    progress_printed_at = now;
    std::printf("%s (%d%%)\n", terminal_text(progress_text).c_str(), percent);
    std::fflush(stdout);
}

// A status line printed while the progress line is drawn would land behind
// it: take the progress line away first.
void dispatch_with_progress() {
    if (std::strcmp(status_text, status_seen) != 0) {
        erase_progress();
        std::memcpy(status_seen, status_text, sizeof status_seen);
    }
    front_dispatch();
}

// Returns 'Y' or 'N', 0 for cancel, or 0xFF for an answer not understood, which makes the caller
// ask again; an empty line is one of those. The "all" answers also set replace_all for the files
// that follow.
u8 answer_of(char c) {
    switch (c) {
    case 'y':
    case 'Y':
        return 'Y';
    case 'n':
    case 'N':
        return 'N';
    case 'a':
    case 'A':
        replace_all = 'Y';
        return 'Y';
    case 's':
    case 'S':
        replace_all = 'N';
        return 'N';
    case 'c':
    case 'C':
        return 0;
    default:
        return 0xFF;
    }
}

// The Replace question on the terminal. The link is served on the dialog's
// 55 ms cadence while the user thinks.
u8 ask_on_terminal(const char* name) {
    // An answer fixed by --replace, or by the lack of a terminal, returns before anything is
    // printed.
    if (replace_answer) {
        return replace_answer;
    }
    char shown[PATH_SIZE];
    copy_oem_to_ansi(shown, name, sizeof shown);
    erase_progress();
    std::printf("\"%s\" is on the other side already, and it is different. Replace it?\n"
                "[y]es, [n]o, yes to [a]ll, [s]kip all, [c]ancel: ",
                terminal_text(shown).c_str());
    std::fflush(stdout);
    std::uint64_t next_tick = clock_ms() + QUESTION_TICK_MS;
    for (;;) {
        // Quitting counts as cancel. The newline moves the cursor off the prompt.
        if (front_quitting()) {
            std::putchar('\n');
            return 0;
        }
        std::uint64_t now = clock_ms();
        if (now >= next_tick) {
            link_step();
            next_tick = now + QUESTION_TICK_MS;
            continue;
        }
        pollfd input{STDIN_FILENO, POLLIN, 0};
        // The timeout lies between 1 and 55 ms, because a tick already due was handled above; a
        // negative one would make poll wait without limit. A timeout and an interrupting signal
        // both go back to the top, where quitting is checked.
        if (poll(&input, 1, int(next_tick - now)) <= 0) {
            continue;
        }
        char line[80];
        // End of input cancels, since no answer can come any more.
        if (!std::fgets(line, sizeof line, stdin)) {
            return 0;
        }
        u8 answer = answer_of(line[0]);
        if (answer != 0xFF) {
            return answer;
        }
        std::fputs("[y]es, [n]o, yes to [a]ll, [s]kip all, [c]ancel: ", stdout);
        std::fflush(stdout);
    }
}

// Sets replace_answer from the option's value; an unknown word leaves it unchanged and returns
// false.
bool parse_replace(const char* value) {
    if (std::strcmp(value, "ask") == 0) {
        // Without a terminal to ask on, a differing file is left alone.
        replace_answer = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) ? 0 : 'N';
    } else if (std::strcmp(value, "yes") == 0) {
        replace_answer = 'Y';
    } else if (std::strcmp(value, "no") == 0) {
        replace_answer = 'N';
    } else {
        return false;
    }
    return true;
}

// The paths after the options: at least one source and the target.
bool parse_arguments(int argc, char** argv, std::vector<const char*>& paths) {
    // Sets the default first. Options may stand anywhere among the paths, and the last one wins.
    if (!parse_replace("ask")) {
        return false;
    }
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--replace=", 10) == 0) {
            if (!parse_replace(argv[i] + 10)) {
                return false;
            }
        } else {
            paths.push_back(argv[i]);
        }
    }
    return paths.size() >= 2;
}

// A DOS path typed on this computer (UTF-8) in the OEM code page.
bool oem_path(const char* typed, char* out) {
    return typed[0] && utf8_to_cp437(typed, out, PATH_SIZE);
}

// Context for request_page: which directory to list and the position to list from.
struct Page {
    const char* directory;
    u16 start;
};

// Only reads the page, so a request that has to be repeated asks for the same part of the listing.
i16 request_page(void* context) {
    const Page& page = *static_cast<const Page*>(context);
    return request_listing(1, page.start, page.directory, 0);
}

// The attribute byte of a name in a directory of the other computer, read
// from the directory's listing; 0 (a plain file) when it is not there.
u8 remote_attrib(const char* directory, const char* name) {
    Page page{directory, 0};
    for (;;) {
        i16 length = request_until_taken(request_page, &page);
        // Covers negative error results as well as a reply too short to hold a record.
        if (length < FIRST_LISTING_RECORD) {
            return 0;
        }
        i16 at = FIRST_LISTING_RECORD;
        ListingRecord record;
        while (next_listing_record(payload_buffer, length, &at, &record)) {
            if (strcasecmp(record.name, name) == 0) {
                return record.attrib;
            }
        }
        // The reply begins with the position of the next page. It must be greater than the current
        // one, or the search ends; this guarantees that the loop terminates whatever the other
        // side sends.
        u16 next = get_u16(payload_buffer);
        if (next <= page.start) {
            return 0;
        }
        page.start = next;
    }
}

// Outcomes are 0 or a negated error code; one without a case of its own counts as some files not
// copied.
int exit_code_of(i16 outcome) {
    switch (outcome) {
    case 0:
        return EXIT_READY;
    case -ERR_DISK_FULL:
        return EXIT_DISK_FULL;
    case -ERR_STOPPED:
        return EXIT_STOPPED;
    case -ERR_BUSY:
        return EXIT_BUSY;
    case -ERR_NO_LINK:
        return EXIT_NO_CONNECTION;
    default:
        return EXIT_SOME_FAILED;
    }
}

// Connects, runs the copy and ends with its report as the last line.
int run_copy(i16 (*copy)(void* context), void* context) {
    start_front();
    front_dispatch = front_hooks.dispatch_pending;
    front_hooks.dispatch_pending = dispatch_with_progress;
    front_hooks.copy_progressed = show_progress_line;
    front_hooks.ask_replace = ask_on_terminal;
    progress_in_place = isatty(STDOUT_FILENO);
    if (connect_within_wait() != 0) {
        close_ports();
        return EXIT_NO_CONNECTION;
    }
    i16 outcome = copy(context);
    // The report is the last line, whatever the front's timer would show.
    erase_progress();
    std::printf("%s\n", terminal_text(status_text).c_str());
    std::fflush(stdout);
    // The goodbye needs the link, so it comes before the ports are closed.
    say_goodbye();
    close_ports();
    return exit_code_of(outcome);
}

struct SendJob {
    std::vector<std::string> sources; // DOS paths
    char target[PATH_SIZE];
};

// The pointers refer to the strings in job.sources, which must not change during the copy.
i16 send_job(void* context) {
    SendJob& job = *static_cast<SendJob*>(context);
    std::vector<const char*> paths;
    for (const std::string& s : job.sources) {
        paths.push_back(s.c_str());
    }
    return drop_files(paths.data(), int(paths.size()), job.target);
}

struct ReceiveJob {
    std::vector<std::string> sources; // DOS paths of the other computer
    char target[PATH_SIZE];
};

// Runs after the connection is made, because the attributes are asked from the other computer.
// paths and attribs run in parallel: entry i of each describes the same source.
i16 receive_job(void* context) {
    ReceiveJob& job = *static_cast<ReceiveJob*>(context);
    std::vector<const char*> paths;
    std::vector<u8> attribs;
    for (const std::string& s : job.sources) {
        char directory[PATH_SIZE];
        // Cut down to its parent in a copy, because the full path is still needed for the name and
        // for the copy itself.
        copy_bounded(directory, s.c_str(), PATH_SIZE);
        parent_path(directory);
        paths.push_back(s.c_str());
        attribs.push_back(remote_attrib(directory, file_name_part(s.c_str())));
    }
    return copy_paths(0, paths.data(), attribs.data(), int(paths.size()), job.target);
}

int usage(const char* command) {
    std::fprintf(stderr, "zoltlink-cli: %s [--replace=ask|yes|no] %s\n", command,
                 std::strcmp(command, "send") == 0 ? "LOCAL_PATH... REMOTE_DIR"
                                                   : "REMOTE_PATH... LOCAL_DIR");
    return EXIT_USAGE;
}

} // namespace

int send_command(int argc, char** argv) {
    std::vector<const char*> typed;
    SendJob job;
    // The order matters: parse_arguments ensures at least two paths, so back() is not reached on
    // an empty list. The target lies on the other computer and is only converted here.
    if (!parse_arguments(argc, argv, typed) || !oem_path(typed.back(), job.target)) {
        return usage("send");
    }
    map_settings_drives();
    for (size_t i = 0; i + 1 < typed.size(); ++i) {
        char dos[PATH_SIZE];
        // Needs the drives mapped above. A path that ends without a name, such as a drive's root,
        // is refused too.
        if (dos_path_from_host(typed[i], dos) <= 0 || !file_name_part(dos)[0]) {
            std::fprintf(stderr,
                         "zoltlink-cli: %s is no file or directory on a drive of this computer\n",
                         typed[i]);
            return EXIT_USAGE;
        }
        job.sources.push_back(dos);
    }
    return run_copy(send_job, &job);
}

// The mirror of send_command: the target must lie on a mapped drive here, while the sources are
// just converted and checked for a name, as there is no connection yet to look them up.
int receive_command(int argc, char** argv) {
    std::vector<const char*> typed;
    ReceiveJob job;
    if (!parse_arguments(argc, argv, typed)) {
        return usage("receive");
    }
    map_settings_drives();
    if (dos_path_from_host(typed.back(), job.target) <= 0) {
        std::fprintf(stderr, "zoltlink-cli: %s is not on any drive of this computer\n",
                     typed.back());
        return EXIT_USAGE;
    }
    for (size_t i = 0; i + 1 < typed.size(); ++i) {
        char oem[PATH_SIZE];
        if (!oem_path(typed[i], oem) || !file_name_part(oem)[0]) {
            return usage("receive");
        }
        job.sources.push_back(oem);
    }
    return run_copy(receive_job, &job);
}
