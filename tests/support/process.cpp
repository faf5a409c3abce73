/*
 * Starts child processes and collects their stdout and stderr through non-blocking pipes, with a
 * deadline on each wait. process_start fills a Process; the line and wait functions then call
 * pump, which sleeps in poll and moves new output into the line lists. Output is gathered only
 * during those calls, as there is no thread behind them. process_wait reaps the child, takes the
 * remaining output and clears the pid, after which signalling does nothing and waiting returns the
 * stored exit code.
 */
#include "support/process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as waiting forever.
int ms_left(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

void close_fd(int& fd) {
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// Reads what one descriptor has; closes it at end of file.
void drain(int& fd, std::string& into) {
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, size_t(n));
            continue;
        }
        // An empty pipe ends the loop with EAGAIN and stays open for later; only an interrupted
        // read is retried.
        if (n == 0 || errno != EINTR) {
            if (n == 0)
                close_fd(fd);
            return;
        }
    }
}

// Moves finished lines out and keeps the rest: "ab\ncd" yields the line "ab" and leaves "cd" until
// its newline arrives.
void split_lines(std::string& partial, std::vector<std::string>& lines) {
    size_t start = 0, end;
    while ((end = partial.find('\n', start)) != std::string::npos) {
        lines.push_back(partial.substr(start, end - start));
        start = end + 1;
    }
    partial.erase(0, start);
}

// stderr is kept whole in err_text, and split into lines as well.
void drain_err(Process& p) {
    std::string chunk;
    drain(p.err_fd, chunk);
    p.err_text += chunk;
    p.err_partial += chunk;
    split_lines(p.err_partial, p.err_lines);
}

// Sleeps until output arrives (or, with watch_exit, the child ends) or
// timeout_ms pass, and collects the output.
void pump(Process& p, int timeout_ms, bool watch_exit) {
    // poll skips entries whose descriptor is -1, so closed streams need no special case.
    pollfd fds[3] = {
        {p.out_fd, POLLIN, 0}, {p.err_fd, POLLIN, 0}, {watch_exit ? p.pid_fd : -1, POLLIN, 0}};
    if (poll(fds, 3, timeout_ms) <= 0)
        return;
    // Tests for any event, not just POLLIN: a hangup must also lead to a read, which finds the end
    // of file and closes the descriptor.
    if (p.out_fd >= 0 && fds[0].revents) {
        drain(p.out_fd, p.out_partial);
        split_lines(p.out_partial, p.lines);
    }
    if (p.err_fd >= 0 && fds[1].revents)
        drain_err(p);
}

int decode_status(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

} // namespace

bool process_start(Process& p, const std::vector<std::string>& argv) {
    p = Process{};
    int out[2], err[2];
    // Close-on-exec keeps these pipes out of other children, which could otherwise hold a write
    // end open and delay end of file.
    if (argv.empty() || pipe2(out, O_CLOEXEC) != 0)
        return false;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return false;
    }
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no death signal would come; a changed
        // parent pid reveals that.
        if (getppid() != parent)
            _exit(127);
        // Blocked and ignored signals survive exec, so the test program's settings would otherwise
        // reach the child.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        int null_fd = open("/dev/null", O_RDONLY);
        // The copies made by dup2 do not carry close-on-exec and so outlive execv.
        dup2(null_fd, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        execv(args[0], args.data());
        _exit(127);
    }
    // With its own write ends open, the parent would never see end of file.
    close(out[1]);
    close(err[1]);
    if (pid < 0) {
        close(out[0]);
        close(err[0]);
        return false;
    }
    p.pid = pid;
    p.pid_fd = int(syscall(SYS_pidfd_open, pid, 0));
    p.out_fd = out[0];
    p.err_fd = err[0];
    // drain reads until nothing is left and would block here without this.
    fcntl(p.out_fd, F_SETFL, O_NONBLOCK);
    fcntl(p.err_fd, F_SETFL, O_NONBLOCK);
    return true;
}

bool process_next_line(Process& p, std::string& line, int timeout_ms, Stream from) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    const bool out = from == Stream::out;
    const std::vector<std::string>& lines = out ? p.lines : p.err_lines;
    size_t& taken = out ? p.lines_taken : p.err_lines_taken;
    for (;;) {
        // Lines already collected are returned even with a timeout of 0. They stay in the list;
        // only the taken index moves.
        if (taken < lines.size()) {
            line = lines[taken++];
            return true;
        }
        int left = ms_left(deadline);
        // On a closed stream, text without a final newline is not returned as a line but stays in
        // the partial buffer.
        if ((out ? p.out_fd : p.err_fd) < 0 || left == 0)
            return false;
        pump(p, left, false);
    }
}

bool process_wait_line(Process& p, const std::string& prefix, int timeout_ms, std::string* line,
                       Stream from) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    std::string next;
    // Lines that do not match are consumed, so a later call sees only what follows.
    while (process_next_line(p, next, ms_left(deadline), from)) {
        if (next.rfind(prefix, 0) == 0) {
            if (line)
                *line = next;
            return true;
        }
    }
    return false;
}

void process_signal(const Process& p, int signal) {
    if (p.pid > 0)
        kill(p.pid, signal);
}

int process_wait(Process& p, int timeout_ms) {
    if (p.pid <= 0)
        return p.exit_code;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int status;
        pid_t done = waitpid(p.pid, &status, WNOHANG);
        if (done == p.pid) {
            // The child is gone; what it wrote is all in the pipes.
            if (p.out_fd >= 0)
                drain(p.out_fd, p.out_partial);
            split_lines(p.out_partial, p.lines);
            if (p.err_fd >= 0)
                drain_err(p);
            close_fd(p.pid_fd);
            close_fd(p.out_fd);
            close_fd(p.err_fd);
            p.pid = -1; // reaped: the number may soon name another process
            p.exit_code = decode_status(status);
            return p.exit_code;
        }
        int left = ms_left(deadline);
        if (done < 0 || left == 0)
            return -1;
        // Output is read while waiting, since a child facing a full pipe would block and never
        // exit.
        pump(p, left, true);
    }
}

// Sends SIGTERM, then SIGKILL if the child outlasts the timeout, so this can take twice
// timeout_ms. A child that had to be killed gives 137, one reaped earlier its stored exit code.
int process_stop(Process& p, int timeout_ms) {
    int result = p.exit_code;
    if (p.pid > 0) {
        kill(p.pid, SIGTERM);
        result = process_wait(p, timeout_ms);
        if (result < 0) {
            kill(p.pid, SIGKILL);
            result = process_wait(p, timeout_ms);
        }
    }
    return result;
}
