/*
 * Sets up two sides for a copy test in a fresh temporary directory, each with its own settings and
 * its own directory as drive C, joined by the virtual cable or by ports the options name. The
 * cable starts before the sides are made because they take their port names from its ends, and the
 * server comes last. Stopping goes the other way: server, cable, directory. The command builders
 * turn a side into an argv, and the readers of results work on the stderr text that a process has
 * collected.
 */
#include "support/copy_rig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace {

constexpr int START_MS = 10000;
constexpr int STOP_MS = 10000;
const char* const CLI = ZL_BINARY_DIR "/src/cli/zoltlink-cli";

bool make_side(RigSide& side, const std::string& dir, const std::string& port, u32 max_baud) {
    side.config = dir + "/config";
    side.drive = dir + "/disk";
    side.port = port;
    std::filesystem::create_directories(side.config + "/zoltlink");
    std::filesystem::create_directories(side.drive);
    std::ofstream ini(side.config + "/zoltlink/ZOLTLINK.INI");
    ini << "[Drives]\nC=" << side.drive << "\n";
    if (max_baud) {
        ini << "[Ports]\nMaxBaud=" << max_baud << "\n";
    }
    // A stream that failed to open stays failed through the writes, so this also reports a missing
    // directory.
    return bool(ini);
}

std::string strip_terminal(const std::string& line) {
    // A redrawn line keeps what follows its last carriage return.
    std::string text = line;
    // Trailing carriage returns go first, or the cut below would erase everything: "10%\r50%\r"
    // becomes "50%".
    while (!text.empty() && text.back() == '\r') {
        text.pop_back();
    }
    size_t cr = text.rfind('\r');
    if (cr != std::string::npos) {
        text.erase(0, cr + 1);
    }
    if (text.rfind("\033[K", 0) == 0) {
        text.erase(0, 3);
    }
    return text;
}

} // namespace

// A failure after mkdtemp undoes nothing here, but rig.dir is already set, so rig_stop can remove
// the directory.
bool rig_start(CopyRig& rig, const RigOptions& options) {
    char dir[] = "/tmp/zoltlink-copy.XXXXXX";
    if (!mkdtemp(dir)) {
        return false;
    }
    rig.dir = dir;
    if (options.use_cable && !cable_start(rig.cable, options.cable)) {
        return false;
    }
    const std::string left = options.left_port.empty() ? rig.cable.a : options.left_port;
    const std::string right = options.right_port.empty() ? rig.cable.b : options.right_port;
    if (!make_side(rig.left, rig.dir + "/left", left, options.max_baud) ||
        !make_side(rig.right, rig.dir + "/right", right, options.max_baud)) {
        return false;
    }
    return !options.right_serves || rig_serve(rig, options);
}

bool rig_serve(CopyRig& rig, const RigOptions& options) {
    // Success needs "Looking" on the server's stderr within START_MS, so a client is not started
    // against a server that is still coming up.
    return process_start(rig.server, cli_command(rig.right, options.serve)) &&
           process_wait_line(rig.server, "Looking", START_MS, nullptr, Stream::err);
}

bool rig_stop(CopyRig& rig) {
    bool ok = true;
    if (rig.server.pid > 0) {
        ok = process_stop(rig.server, STOP_MS) == 0;
    }
    if (!rig.cable.dir.empty()) {
        // cable_stop stands before ok so that it runs even when the server did not end with status
        // 0.
        ok = cable_stop(rig.cable) && ok;
    }
    // With an error code, a failed removal neither throws nor changes the result.
    std::error_code ignored;
    std::filesystem::remove_all(rig.dir, ignored);
    return ok;
}

std::vector<std::string> cli_command(const RigSide& side, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {
        "/usr/bin/env", "XDG_CONFIG_HOME=" + side.config, CLI, "--port", side.port, "--wait", "60"};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

std::vector<std::string> cli_on_terminal(const RigSide& side, const std::vector<std::string>& args,
                                         const std::string& answer) {
    std::string command;
    for (const std::string& arg : cli_command(side, args)) {
        command += " '" + arg + "'";
    }
    // script gives the command a terminal while printf pipes the answer in; -e passes on the
    // command's exit status. The arguments sit in single quotes inside a double-quoted string, so
    // they must hold no quotes, dollar signs, backquotes or backslashes. The answer is a printf
    // format: \n in it becomes a newline, and a percent sign must be doubled.
    return {"/bin/sh", "-c", "printf '" + answer + "' | script -qec \"" + command + "\" /dev/null"};
}

int run_to_end(Process& p, const std::vector<std::string>& argv, int timeout_ms) {
    if (!process_start(p, argv)) {
        return -1;
    }
    int code = process_wait(p, timeout_ms);
    // The process is stopped so that it does not outlive the call, yet the caller still gets the
    // negative code.
    if (code < 0) {
        process_stop(p, STOP_MS);
    }
    return code;
}

std::string last_line(const Process& p) {
    // Searches backwards past lines that are blank once stripped; the unfinished line counts only
    // when no finished one has text.
    for (auto it = p.err_lines.rbegin(); it != p.err_lines.rend(); ++it) {
        std::string text = strip_terminal(*it);
        if (!text.empty()) {
            return text;
        }
    }
    return strip_terminal(p.err_partial);
}

std::vector<std::string> served_requests(const Process& server) {
    std::vector<std::string> names;
    std::istringstream lines(server.err_text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("served ", 0) == 0) {
            // In "served READ: 12" the colon is at 11, so 11 - 7 = 4 characters are taken: "READ".
            names.push_back(line.substr(7, line.find(':') - 7));
        }
    }
    return names;
}

std::vector<int> served_lengths(const Process& server, const std::string& name) {
    std::vector<int> lengths;
    std::istringstream lines(server.err_text);
    // The colon belongs to the prefix so that a name does not also match longer names that begin
    // with it.
    const std::string prefix = "served " + name + ": ";
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(prefix, 0) == 0) {
            lengths.push_back(std::atoi(line.c_str() + prefix.size()));
        }
    }
    return lengths;
}

std::vector<u8> random_bytes(size_t count, u32 seed) {
    // The standard fixes this generator's sequence, so a seed gives the same bytes on every run.
    std::mt19937 generator(seed);
    std::vector<u8> bytes(count);
    for (u8& b : bytes) {
        b = u8(generator());
    }
    return bytes;
}

std::vector<u8> random_text(size_t count, u32 seed) {
    static const char* const words[] = {
        "int",    "return", "const", "char", "struct", "if",   "else", "for",   "while",  "void",
        "static", "u8",     "u16",   "u32",  "path",   "name", "size", "count", "buffer", "entry",
        "result", "offset", "file",  "link", "(",      ")",    "{",    "}",     ";",      "=",
        "==",     "+",      "->",    "*",    "&",      "0",    "1",    "4096",  "i",      "n",
    };
    std::mt19937 generator(seed);
    std::string text;
    // Each round adds at least the newline, so the loop ends; the overshoot is cut off afterwards,
    // perhaps in the middle of a word.
    while (text.size() < count) {
        int line = int(generator() % 12);
        text += std::string(size_t(generator() % 4) * 4, ' ');
        for (int w = 0; w < line; ++w) {
            text += words[generator() % (sizeof words / sizeof words[0])];
            text += ' ';
        }
        text += '\n';
    }
    text.resize(count);
    return std::vector<u8>(text.begin(), text.end());
}

void write_file(const std::string& path, const std::vector<u8>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::string numbered_file_name(int i) {
    char name[16];
    // Zero padding, as in F007.DAT, keeps names in numeric order when sorted as text, up to 999.
    std::snprintf(name, sizeof name, "F%03d.DAT", i);
    return name;
}

std::vector<u8> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
}

void make_directory(const std::string& path) {
    std::filesystem::create_directories(path);
}

long long file_size(const std::string& path) {
    struct stat st;
    // -1 tells a missing file from an empty one, which gives 0.
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

std::int64_t mtime_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}

void set_mtime(const std::string& path, std::int64_t seconds) {
    // The first entry is the access time, the second the modification time that mtime_of reads
    // back.
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

bool is_read_only(const std::string& path) {
    struct stat st;
    // Looks at the owner's write bit because root could write regardless of it; a missing file
    // counts as not read-only.
    return stat(path.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR);
}
