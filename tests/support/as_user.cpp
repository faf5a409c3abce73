/*
 * Both functions drop to uid and gid 65534 through setpriv: one forks, runs this very program and
 * waits for it, the other only builds the command line for its caller to start.
 */
#include "support/as_user.h"

#include <climits>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

int rerun_as_nobody(const char* gtest_filter) {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        return -1;
    }
    // readlink writes no terminator; the size passed to it leaves one byte free for this one.
    self[n] = 0;
    std::string filter = std::string("--gtest_filter=") + gtest_filter;
    pid_t child = fork();
    if (child == 0) {
        execlp("setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", self,
               filter.c_str(), nullptr);
        // Control gets here when execlp fails; _exit skips the exit handlers and stdio buffers
        // copied from the parent.
        _exit(AS_USER_NO_SETPRIV);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

std::vector<std::string> as_nobody(const std::vector<std::string>& argv) {
    std::vector<std::string> command = {"/usr/bin/setpriv",
                                        "--reuid=65534",
                                        "--regid=65534",
                                        "--clear-groups",
                                        "/usr/bin/env",
                                        "HOME=/nonexistent",
                                        "XDG_CONFIG_HOME=/nonexistent"};
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
}
