#pragma once
// Child processes for the tests: start a program with its stdout and
// stderr captured, read either line by line with a timeout, stop it.
// A child is sent SIGTERM if the test program dies first.
#include <string>
#include <sys/types.h>
#include <vector>

struct Process {
    pid_t pid = -1;
    int pid_fd = -1; // readable once the child has ended
    int out_fd = -1;
    int err_fd = -1;
    std::string out_partial;            // stdout after the last complete line
    std::vector<std::string> lines;     // every complete stdout line so far
    size_t lines_taken = 0;             // how many of them process_next_line returned
    std::string err_text;               // all of stderr so far
    std::string err_partial;            // stderr after the last complete line
    std::vector<std::string> err_lines; // every complete stderr line so far
    size_t err_lines_taken = 0;
    int exit_code = -1; // as process_wait returns it, once ended
};

enum class Stream { out, err };

// argv[0] is the program's path. Returns false if it could not be started.
bool process_start(Process& p, const std::vector<std::string>& argv);

// The next line of stdout (or stderr) not yet returned, without its
// newline; false when none came within timeout_ms or the stream has ended.
bool process_next_line(Process& p, std::string& line, int timeout_ms, Stream from = Stream::out);

// Takes lines until one starts with prefix; false when none did in time.
bool process_wait_line(Process& p, const std::string& prefix, int timeout_ms,
                       std::string* line = nullptr, Stream from = Stream::out);

void process_signal(const Process& p, int signal);

// Waits for the child to end, collecting its output. Returns its exit code,
// 128 + the signal that killed it, or -1 if it still runs after timeout_ms.
// Once it has ended, its lines can still be taken.
int process_wait(Process& p, int timeout_ms);

// SIGTERM, then SIGKILL if it has not ended within timeout_ms; returns as
// process_wait.
int process_stop(Process& p, int timeout_ms);
