#pragma once
// Root reads every file whatever its mode. A test of what happens to a file
// this user cannot read lowers root's override of file modes while the
// guard lives; for any other user nothing needs to change.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <vector>

struct ModesBindRoot {
    __user_cap_data_struct saved[2] = {};
    bool lowered = false;

    ModesBindRoot() {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        if (geteuid() != 0 || syscall(SYS_capget, &header, saved) != 0) {
            return;
        }
        __user_cap_data_struct bound[2] = {saved[0], saved[1]};
        bound[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        lowered = syscall(SYS_capset, &header, bound) == 0;
    }
    ~ModesBindRoot() {
        if (lowered) {
            __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
            syscall(SYS_capset, &header, saved);
        }
    }
    ModesBindRoot(const ModesBindRoot&) = delete;
    ModesBindRoot& operator=(const ModesBindRoot&) = delete;
    // False for root when the override could not be lowered.
    bool holds() const { return geteuid() != 0 || lowered; }
};

// argv run as a program that file modes bind: for root without its
// override of them (which it would get back on exec), for any other user as
// it is.
inline std::vector<std::string> bound_by_modes(const std::vector<std::string>& argv) {
    if (geteuid() != 0) {
        return argv;
    }
    std::vector<std::string> command = {"/usr/bin/setpriv",
                                        "--bounding-set=-dac_override,-dac_read_search",
                                        "--inh-caps=-dac_override,-dac_read_search"};
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
}
