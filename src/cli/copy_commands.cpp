// zoltlink-cli send and receive: one copy operation from paths given on the
// command line, with the Replace question, the progress and the reasons for
// failed items on the terminal.
#include "cli/copy_commands.h"

#include <poll.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_state.h"
#include "cli/commands.h"
#include "cli/front.h"
#include "cli/paths.h"
#include "cli/reasons.h"
#include "cli/terminal.h"
#include "files/copy.h"
#include "files/fs.h"
#include "files/names.h"
#include "files/operation.h"
#include "files/requester.h"
#include "files/words.h"
#include "link/engine.h"
#include "link/frames.h"
#include "link/link_state.h"
#include "link/ports.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/dosfs.h"
#include "platform/hooks.h"
#include "platform/platform_state.h"
#include "platform/text.h"

namespace {

constexpr std::uint64_t PROGRESS_LINE_MS = 5000;
constexpr std::uint64_t QUESTION_TICK_MS = 55;
constexpr int BAR_WIDTH = 20;

void erase_progress() {
    if (cli_state().progress_shown) {
        std::fputs("\r\033[K", stderr);
        cli_state().progress_shown = false;
    }
}

int percent_done() {
    u32 position = cli_state().progress_position;
    u32 total = cli_state().progress_total;
    while (total > 1000000) {
        position >>= 1;
        total >>= 1;
    }
    return position >= total ? 100 : int(position * 100 / total);
}

// The progress text with the time the file's rest takes.
std::string progress_with_time_left() {
    const CliState& cli = cli_state();
    const u32 left =
        cli.progress_total > cli.progress_position ? cli.progress_total - cli.progress_position : 0;
    const std::string time_left = time_left_text(left, transfer_speed());
    return time_left.empty() ? cli.progress_text
                             : std::string(cli.progress_text) + ", " + time_left;
}

// The status area's repaint: the progress line with a bar on a terminal,
// else a line now and then.
void show_progress_line(const CopyProgress& progress) {
    copy_progress_text(progress, cli_state().progress_text, sizeof cli_state().progress_text);
    cli_state().progress_position = progress.position;
    cli_state().progress_total = progress.total;
    if (!cli_state().progress_text[0] || cli_state().front_options.verbosity == VERBOSITY_QUIET) {
        return;
    }
    int percent = percent_done();
    if (cli_state().progress_in_place) {
        char bar[BAR_WIDTH + 1];
        int filled = percent * BAR_WIDTH / 100;
        for (int i = 0; i < BAR_WIDTH; ++i) {
            bar[i] = i < filled ? '#' : '.';
        }
        bar[BAR_WIDTH] = 0;
        std::fprintf(stderr, "\r\033[K[%s] %3d%%  %s", bar, percent,
                     terminal_text(progress_with_time_left().c_str()).c_str());
        cli_state().progress_shown = true;
        return;
    }
    std::uint64_t now = clock_ms();
    if (cli_state().progress_printed_at != 0 &&
        now - cli_state().progress_printed_at < PROGRESS_LINE_MS) {
        return;
    }
    cli_state().progress_printed_at = now;
    std::fprintf(stderr, "%s (%d%%)\n", terminal_text(progress_with_time_left().c_str()).c_str(),
                 percent);
}

// A status line printed while the progress line is drawn would land behind
// it: take the progress line away first.
void dispatch_with_progress() {
    if (std::strcmp(cli_state().status_text, cli_state().status_seen) != 0) {
        erase_progress();
        std::memcpy(cli_state().status_seen, cli_state().status_text,
                    sizeof cli_state().status_seen);
    }
    cli_state().front_dispatch();
}

// A path of the other computer as the user wrote the copy's paths: below a
// DOS path typed, with backslashes.
std::string shown_as_typed(const char* path) {
    const std::string given = path;
    for (const auto& [in_force, typed] : cli_state().typed_forms) {
        if (given.rfind(in_force, 0) == 0 &&
            (given.size() == in_force.size() || given[in_force.size()] == '/')) {
            std::string rest = given.substr(in_force.size());
            if (typed.find('/') == std::string::npos) {
                std::replace(rest.begin(), rest.end(), '/', '\\');
            }
            return typed + rest;
        }
    }
    return shown_remote(path);
}

// One line for each item that failed, before the report.
void tell_failed_item(u8 step, u8 remote, const char* path) {
    erase_progress();
    const auto known =
        std::find_if(cli_state().source_reasons.begin(), cli_state().source_reasons.end(),
                     [&](const auto& reason) { return reason.path == path; });
    std::string line = step == COPY_STEP_OPEN && remote && known != cli_state().source_reasons.end()
                           ? known->typed + ": the other computer " + known->reason
                           : failure_line(step, remote, path);
    // The line starts with the path as the other computer's paths are shown.
    const std::string shown = shown_remote(path);
    if (remote && line.rfind(shown, 0) == 0) {
        line = shown_as_typed(path) + line.substr(shown.size());
    }
    std::fprintf(stderr, "zoltlink-cli: %s\n", terminal_text(line.c_str()).c_str());
}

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
        return REPLACE_ANSWER_YES_TO_ALL;
    case 's':
    case 'S':
        return REPLACE_ANSWER_SKIP_ALL;
    case 'c':
    case 'C':
        return 0;
    default:
        return 0xFF;
    }
}

// The Replace question on the terminal. The link is served on the dialog's
// 55 ms cadence while the user thinks.
u8 ask_on_terminal(const ReplaceQuestion& question) {
    char text[340];
    replace_question_text(question, text, sizeof text);
    erase_progress();
    // A line at a time, so that only a name's own control bytes are escaped.
    for (char* line = text; line;) {
        char* end = std::strchr(line, '\n');
        if (end) {
            *end = 0;
        }
        std::fprintf(stderr, "%s\n", terminal_text(line).c_str());
        line = end ? end + 1 : nullptr;
    }
    std::fputs("[y]es, [n]o, yes to [a]ll, [s]kip all, [c]ancel: ", stderr);
    std::uint64_t next_tick = clock_ms() + QUESTION_TICK_MS;
    for (;;) {
        if (front_quitting()) {
            std::fputc('\n', stderr);
            return 0;
        }
        std::uint64_t now = clock_ms();
        if (now >= next_tick) {
            link_step();
            next_tick = now + QUESTION_TICK_MS;
            continue;
        }
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (poll(&input, 1, int(next_tick - now)) <= 0) {
            continue;
        }
        char line[80];
        if (!std::fgets(line, sizeof line, stdin)) {
            return 0;
        }
        u8 answer = answer_of(line[0]);
        if (answer != 0xFF) {
            return answer;
        }
        std::fputs("[y]es, [n]o, yes to [a]ll, [s]kip all, [c]ancel: ", stderr);
    }
}

ReplacePolicy replace_policy_of(ReplaceAnswer replace) {
    switch (replace) {
    case REPLACE_ASK:
        return REPLACE_POLICY_ASK;
    case REPLACE_YES:
        return REPLACE_POLICY_ALL;
    default:
        return REPLACE_POLICY_NONE;
    }
}

constexpr int REMOTE_MISSING = -1;      // the whole listing came, without the name
constexpr int REMOTE_NO_DIRECTORY = -2; // the directory cannot be listed
constexpr int REMOTE_UNKNOWN = -3;      // the listing did not come

// The attribute byte of a name in a directory of the other computer, with
// the time the directory's listing shows for it in listed, or what kept it
// from being found.
int remote_attrib(const char* directory, const char* name, ListedTime* listed) {
    u16 start = 0;
    for (;;) {
        u8 payload[PAYLOAD_BUFFER_SIZE];
        i16 length = request_remote_page(directory, &start, payload);
        if (length == -ERR_FAILED) {
            return REMOTE_NO_DIRECTORY;
        }
        if (length < FIRST_LISTING_RECORD) {
            return REMOTE_UNKNOWN;
        }
        i16 at = FIRST_LISTING_RECORD;
        ListingRecord record;
        while (next_listing_record(payload, length, &at, &record)) {
            if (strcasecmp(record.name, name) == 0) {
                *listed = {record.time, record.date};
                return record.attrib;
            }
        }
        if (start == 0) {
            return REMOTE_MISSING;
        }
    }
}

// The same by real names, which are told apart exactly, with the time and
// the permission bits of the extended listing.
int remote_named_attrib(const char* directory, const char* name, ListedTime* listed) {
    u32 start = 0;
    std::vector<NamedEntry> page(PAYLOAD_BUFFER_SIZE / NAMED_RECORD_FIXED);
    for (;;) {
        const i16 n = request_named_page(directory, &start, page.data(), u16(page.size()));
        if (n == -ERR_FAILED) {
            return REMOTE_NO_DIRECTORY;
        }
        if (n < 0) {
            return REMOTE_UNKNOWN;
        }
        for (int i = 0; i < n; ++i) {
            if (std::strcmp(page[i].name, name) == 0) {
                *listed = {0, 0, page[i].mtime_ns, page[i].mode};
                return page[i].attrib;
            }
        }
        if (start == 0) {
            return REMOTE_MISSING;
        }
    }
}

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

// Connects, takes the paths in the form the link takes (false, with the
// reason in error, when one has none), runs the copy and ends with its
// report as the last line.
int run_copy(bool (*copy)(void* context, CopyReport* report, std::string* error), void* context) {
    start_front();
    cli_state().front_dispatch = platform_state().front_hooks.dispatch_pending;
    platform_state().front_hooks.dispatch_pending = dispatch_with_progress;
    platform_state().front_hooks.copy_progressed = show_progress_line;
    platform_state().front_hooks.copy_item_failed = tell_failed_item;
    // The question is asked on standard error and answered on standard
    // input; without a terminal on both, none can be asked and a differing
    // file is left alone, unanswered.
    if (isatty(STDIN_FILENO) && isatty(STDERR_FILENO)) {
        platform_state().front_hooks.ask_replace = ask_on_terminal;
    }
    cli_state().progress_in_place = isatty(STDERR_FILENO);
    if (connect_within_wait() != 0) {
        close_ports();
        return EXIT_NO_CONNECTION;
    }
    CopyReport report;
    std::string error;
    if (!copy(context, &report, &error)) {
        std::fprintf(stderr, "zoltlink-cli: %s\n", terminal_text(error.c_str()).c_str());
        say_goodbye();
        close_ports();
        return EXIT_SOME_FAILED;
    }
    char text[sizeof cli_state().status_text];
    copy_report_text(report, text, sizeof text);
    if (text[0]) {
        set_status_message(text);
    }
    // The report is the last line, whatever the front's timer would show.
    erase_progress();
    std::fprintf(stderr, "%s\n", terminal_text(cli_state().status_text).c_str());
    say_goodbye();
    close_ports();
    // A file left different for want of an answer is not what was asked
    // for; one the user or --replace=no left is.
    if (report.outcome == 0 && report.unanswered != 0) {
        return EXIT_SOME_FAILED;
    }
    return exit_code_of(report.outcome);
}

// A copy as typed: the other computer's paths in both forms, this
// computer's as DOS paths, all taken in the link's form once connected.
struct Job {
    std::vector<std::string> sources;       // this computer's DOS paths (send)
    std::vector<RemotePath> remote_sources; // the other computer's (receive)
    std::vector<const char*> typed_sources;
    RemotePath remote_target; // send
    const char* typed_target = "";
    char local_target[PATH_SIZE]; // receive
    ReplacePolicy policy;
    FailurePolicy failures;
};

std::vector<const char*> pointers_to(const std::vector<std::string>& paths) {
    std::vector<const char*> pointers;
    for (const std::string& s : paths) {
        pointers.push_back(s.c_str());
    }
    return pointers;
}

// The report of a copy whose paths the other computer did not answer for:
// busy, as its first request would have found it, or no connection.
CopyReport untried_copy(i16 trouble) {
    CopyReport report;
    report.outcome = trouble;
    if (trouble == -ERR_NO_LINK) {
        report.start = COPY_NO_CONNECTION;
    }
    return report;
}

// This computer's DOS paths in the link's form; false, with the reason,
// for one that has none.
bool local_paths_in_force(const std::vector<std::string>& dos, std::vector<std::string>& out,
                          std::string* error) {
    for (const std::string& path : dos) {
        char in_force[NAMED_PATH_SIZE];
        if (!local_path_in_force(path.c_str(), in_force)) {
            *error = shown_local(path.c_str()) + " has no path of real names";
            return false;
        }
        out.emplace_back(in_force);
    }
    return true;
}

// The paths of a send in the link's form: false, with the reason, for one
// that has none; *trouble when the other computer did not answer for them.
bool send_paths(Job& job, const char** target, std::vector<std::string>& sources, i16* trouble,
                std::string* error) {
    *target = remote_path_in_force(job.remote_target, job.typed_target, *error, trouble);
    return *trouble || (*target && local_paths_in_force(job.sources, sources, error));
}

bool send_job(void* context, CopyReport* report, std::string* error) {
    Job& job = *static_cast<Job*>(context);
    i16 trouble = 0;
    const char* target = nullptr;
    std::vector<std::string> sources;
    hold_peer_requests(true);
    const bool taken = send_paths(job, &target, sources, &trouble, error);
    hold_peer_requests(false);
    if (trouble) {
        *report = untried_copy(trouble);
        return true;
    }
    if (!taken) {
        return false;
    }
    if (names_in_force()) {
        cli_state().typed_forms.emplace_back(target, job.typed_target);
    }
    std::vector<const char*> paths = pointers_to(sources);
    *report = drop_files(paths.data(), int(paths.size()), target, job.policy, job.failures);
    return true;
}

// A receive's sources in the link's form, each with its attributes and
// listed time looked up, and its target: false, with the reason, for a path
// that has none; *trouble when the other computer did not answer for them.
bool receive_paths(Job& job, std::vector<std::string>& sources, std::vector<u8>& attribs,
                   std::vector<ListedTime>& listed, std::vector<std::string>& targets, i16* trouble,
                   std::string* error) {
    const bool named = names_in_force();
    for (size_t i = 0; i < job.remote_sources.size(); ++i) {
        const char* path =
            remote_path_in_force(job.remote_sources[i], job.typed_sources[i], *error, trouble);
        if (*trouble) {
            return true;
        }
        if (!path) {
            return false;
        }
        sources.emplace_back(path);
        if (named) {
            cli_state().typed_forms.emplace_back(path, job.typed_sources[i]);
        }
    }
    if (!local_paths_in_force({job.local_target}, targets, error)) {
        return false;
    }
    listed.assign(sources.size(), ListedTime{0, 0});
    for (size_t i = 0; i < sources.size(); ++i) {
        const char* path = sources[i].c_str();
        char directory[NAMED_PATH_SIZE];
        copy_bounded(directory, path, sizeof directory);
        int attrib;
        if (named) {
            parent_named_path(directory);
            attrib = remote_named_attrib(directory, named_name_part(path), &listed[i]);
        } else {
            parent_path(directory);
            attrib = remote_attrib(directory, file_name_part(path), &listed[i]);
        }
        if (attrib == REMOTE_MISSING) {
            cli_state().source_reasons.push_back(
                {path, job.typed_sources[i], "has no file or directory of this name"});
        } else if (attrib == REMOTE_NO_DIRECTORY) {
            cli_state().source_reasons.push_back(
                {path, job.typed_sources[i], "cannot open the directory it is in"});
        }
        // What cannot be looked up goes as a file.
        attribs.push_back(attrib >= 0 ? u8(attrib) : 0);
    }
    return true;
}

bool receive_job(void* context, CopyReport* report, std::string* error) {
    Job& job = *static_cast<Job*>(context);
    std::vector<std::string> sources;
    std::vector<u8> attribs;
    std::vector<ListedTime> listed;
    std::vector<std::string> targets;
    i16 trouble = 0;
    hold_peer_requests(true);
    const bool taken = receive_paths(job, sources, attribs, listed, targets, &trouble, error);
    hold_peer_requests(false);
    if (trouble) {
        *report = untried_copy(trouble);
        return true;
    }
    if (!taken) {
        return false;
    }
    std::vector<const char*> paths = pointers_to(sources);
    // Only a directory takes its listed time.
    *report = copy_paths(0, paths.data(), attribs.data(), listed.data(), int(paths.size()),
                         targets[0].c_str(), job.policy, job.failures);
    return true;
}

} // namespace

std::string time_left_text(u32 bytes_left, u32 bytes_per_second) {
    if (bytes_per_second == 0) {
        return "";
    }
    const u32 seconds = u32((std::uint64_t(bytes_left) + bytes_per_second - 1) / bytes_per_second);
    char text[24];
    if (seconds < 60) {
        std::snprintf(text, sizeof text, "%u s left", unsigned(seconds));
    } else if (seconds < 3600) {
        std::snprintf(text, sizeof text, "%u:%02u left", unsigned(seconds / 60),
                      unsigned(seconds % 60));
    } else {
        std::snprintf(text, sizeof text, "%u:%02u:%02u left", unsigned(seconds / 3600),
                      unsigned(seconds / 60 % 60), unsigned(seconds % 60));
    }
    return text;
}

int send_command(const CommandLine& line) {
    Job job;
    std::string error;
    const char* target = line.operands.back();
    if (!target[0]) {
        return usage_error("send needs the other computer's directory to copy into");
    }
    if (!remote_path(target, job.remote_target, error)) {
        return usage_error(error);
    }
    job.typed_target = target;
    map_settings_drives();
    for (std::size_t i = 0; i + 1 < line.operands.size(); ++i) {
        char dos[PATH_SIZE];
        if (!local_path(line.operands[i], false, dos, error)) {
            return usage_error(error);
        }
        if (!file_name_part(dos)[0]) {
            return usage_error(std::string(line.operands[i]) +
                               " is a whole drive; name what in it to send");
        }
        job.sources.push_back(dos);
    }
    job.policy = replace_policy_of(line.replace);
    job.failures = line.keep_going ? FAILURE_GOES_ON : FAILURE_ENDS_DIRECTORY;
    return run_copy(send_job, &job);
}

int receive_command(const CommandLine& line) {
    Job job;
    std::string error;
    map_settings_drives();
    if (!local_path(line.operands.back(), true, job.local_target, error)) {
        return usage_error(error);
    }
    for (std::size_t i = 0; i + 1 < line.operands.size(); ++i) {
        RemotePath source;
        if (!remote_path(line.operands[i], source, error)) {
            return usage_error(error);
        }
        if (!(source.has_dos ? file_name_part(source.dos) : named_name_part(source.named))[0]) {
            return usage_error(std::string("'") + line.operands[i] +
                               "' is no file or directory of the other computer; name one "
                               "such as C:\\DOCS");
        }
        job.remote_sources.push_back(source);
        job.typed_sources.push_back(line.operands[i]);
    }
    job.policy = replace_policy_of(line.replace);
    job.failures = line.keep_going ? FAILURE_GOES_ON : FAILURE_ENDS_DIRECTORY;
    return run_copy(receive_job, &job);
}
