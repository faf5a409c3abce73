#pragma once
// Two computers on the virtual cable for the copy tests: each with its own
// settings (drive C: a fresh directory, the top rate "MaxBaud"), the right
// one serving while the left one runs zoltlink-cli commands.
#include "support/cable.h"
#include "support/process.h"

#include <cstdint>
#include <string>
#include <vector>

struct RigOptions {
    u32 max_baud = 921600; // each computer's "MaxBaud"; 0 leaves the default top rate
    CableOptions cable = {.timeout_s = 900};
    bool right_serves = true;                   // false: the right computer runs commands too
    std::vector<std::string> serve = {"serve"}; // the right computer's command line
    bool use_cable = true;                      // false: both sides have ports of their own
    // Ports in place of the cable's ends (a socket, a server's port), when set.
    std::string left_port, right_port;
};

struct RigSide {
    std::string config; // XDG_CONFIG_HOME
    std::string drive;  // host directory of drive C:
    std::string port;   // its end of the cable, or the port it was given
};

struct CopyRig {
    std::string dir;
    Cable cable;
    RigSide left, right;
    Process server; // the right computer's serve
};

bool rig_start(CopyRig& rig, const RigOptions& options = {});
// Stops the server and the cable (its counters are then in rig.cable) and
// removes every file of the rig.
bool rig_stop(CopyRig& rig);
// Starts the right computer's server (again); true once it is looking.
bool rig_serve(CopyRig& rig, const RigOptions& options = {});

// zoltlink-cli on a side with the arguments after the options.
std::vector<std::string> cli_command(const RigSide& side, const std::vector<std::string>& args);
// The same on a pseudo-terminal, with answer typed ahead.
std::vector<std::string> cli_on_terminal(const RigSide& side, const std::vector<std::string>& args,
                                         const std::string& answer);
// Runs a command to its end; its exit code.
int run_to_end(Process& p, const std::vector<std::string>& argv, int timeout_ms);
// The last line of stderr, where the report is, without carriage returns
// and redrawn progress.
std::string last_line(const Process& p);

// What a server started with --verbose reports on stderr: the requests it
// served, by name, in order; and the reply lengths of those of one name.
std::vector<std::string> served_requests(const Process& server);
std::vector<int> served_lengths(const Process& server, const std::string& name);

// Files: random or given contents, checksums, times and modes.
std::vector<u8> random_bytes(size_t count, u32 seed);
// Lines of words, as source text compresses.
std::vector<u8> random_text(size_t count, u32 seed);
void write_file(const std::string& path, const std::vector<u8>& bytes);
// F000.DAT, F001.DAT, ...: the names of a directory of many small files.
std::string numbered_file_name(int i);
std::vector<u8> read_file(const std::string& path);
void make_directory(const std::string& path);
// -1 when the path does not exist.
long long file_size(const std::string& path);
std::int64_t mtime_of(const std::string& path);
void set_mtime(const std::string& path, std::int64_t seconds);
bool is_read_only(const std::string& path);
