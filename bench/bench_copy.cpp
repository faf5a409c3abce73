// Copies over the paced virtual cable, zoltlink-cli send against ZMODEM
// (lrzsz's sz and rz) and C-Kermit (long packets, sliding windows) on the
// same cable at the same rate: random and text data, many small files, a
// copy onto an identical file, the CPU both ends of a copy take, a cable
// whose receiving ends hold their input for a USB adapter's latency timer,
// a cable that garbles bytes, one that carries no more than 57,600, and a
// loopback TCP port. Beside the large files runs a stop-and-wait echo that
// does no work at all: one 4,119-byte frame out, a 19-byte reply back, the
// best any protocol that waits for each reply can do on that cable.
//
//   bench_copy [--quick] [--limit SECONDS] [CASE]...
//
// Without a case it runs "classic", the cases of the copy's own goals.
// --quick makes every case smaller; --limit bounds each tool's run (900 s).
// bench_copy --help lists the cases.
#include "platform/platform_state.h"
#include "platform/serial.h"
#include "support/cable.h"
#include "support/copy_rig.h"
#include "support/loopback.h"
#include "support/process.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int CONNECT_MS = 120000;
constexpr int RECEIVER_END_MS = 60000;
constexpr int LISTEN_MS = 10000;
// A receiver on the cable has opened its end and set it raw well within
// this; a sender that came sooner would meet a cooked end echoing.
constexpr int RECEIVER_SETTLE_MS = 1000;
constexpr int CABLE_SPARE_S = 300;
constexpr u32 KIB = 1 << 10;
constexpr u32 MIB = 1 << 20;

// The largest request frame (4,096 file bytes behind a 4-byte offset, in
// the 19 bytes of frame around a payload) and an empty reply frame.
constexpr u32 BLOCK_BYTES = 4096;
constexpr size_t ECHO_FRAME_BYTES = 4119;
constexpr size_t ECHO_REPLY_BYTES = 19;
constexpr int ECHO_WAIT_MS = 30000;

// What the command line chose for every case.
struct Settings {
    bool quick = false;
    int limit_s = 900; // each tool's run, connecting included
};

Settings settings;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU seconds a process has used so far.
double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    // Fields after the command: state is 3rd, utime 14th, stime 15th.
    std::vector<std::string> fields;
    size_t at = close + 2;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        fields.push_back(text.substr(at, end == std::string::npos ? end : end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    if (fields.size() < 13) {
        return 0;
    }
    return double(std::stoull(fields[11]) + std::stoull(fields[12])) / double(sysconf(_SC_CLK_TCK));
}

// Bytes of all regular files under a directory.
std::uint64_t bytes_under(const std::string& dir) {
    std::uint64_t total = 0;
    std::error_code error;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir, error)) {
        if (e.is_regular_file()) {
            total += e.file_size();
        }
    }
    return total;
}

// The program's path, or "" where it is not installed.
std::string installed(const char* name) {
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
        std::string path = std::string(dir) + name;
        if (access(path.c_str(), X_OK) == 0) {
            return path;
        }
    }
    return "";
}

// True once something listens on the loopback port: the receivers of the
// socket cases accept one connection only, so none is made to find out.
bool wait_listening(int port, int timeout_ms) {
    char local[32];
    std::snprintf(local, sizeof local, ":%04X ", port);
    Clock::time_point start = Clock::now();
    while (seconds_since(start) * 1000 < timeout_ms) {
        std::ifstream in("/proc/net/tcp");
        for (std::string row; std::getline(in, row);) {
            // "sl local_address rem_address st": state 0A is LISTEN.
            size_t at = row.find(local);
            if (at != std::string::npos && at < 20 && row.find(" 0A ", at) == at + 19) {
                return true;
            }
        }
        poll(nullptr, 0, 20);
    }
    return false;
}

// The line a case runs on: the paced cable at a rate, through the
// adapters' latency timer, garbling bytes, carrying no more than a lower
// rate; or a loopback TCP port.
struct Line {
    u32 baud = 0;
    u32 latency_ms = 0;
    double noise = 0;    // probability that a byte is garbled
    u32 cable_limit = 0; // the cable garbles what is faster; 0: baud
    bool socket = false; // a loopback TCP port, not the cable
};

std::string describe(const Line& line) {
    if (line.socket) {
        return "over a loopback TCP port";
    }
    std::string text = "at " + std::to_string(line.baud) + " baud";
    if (line.latency_ms) {
        text += " through a " + std::to_string(line.latency_ms) + " ms latency timer";
    }
    if (line.noise > 0) {
        char noise[48];
        std::snprintf(noise, sizeof noise, ", %g errors a byte", line.noise);
        text += noise;
    }
    if (line.cable_limit) {
        text += " on a cable carrying " + std::to_string(line.cable_limit);
    }
    return text;
}

CableOptions cable_options(const Line& line) {
    CableOptions options;
    options.max_baud = line.cable_limit ? line.cable_limit : line.baud;
    options.latency_ms = line.latency_ms;
    options.noise = line.noise;
    options.timeout_s = settings.limit_s + CABLE_SPARE_S;
    return options;
}

// What one copy moves, made in the sending directory by make_load: one file
// of random bytes or of text, or files of 1 KiB in the directory MANY.
enum class Kind { RANDOM, TEXT, MANY };

struct Load {
    Kind kind;
    u32 bytes; // of the file, or of every file of MANY
    u32 files;
    std::uint64_t total() const { return std::uint64_t(bytes) * files; }
};

Load one_file(Kind kind, u32 bytes) {
    return Load{kind, bytes, 1};
}

Load small_files(u32 files) {
    return Load{Kind::MANY, KIB, files};
}

std::string describe(const Load& load) {
    if (load.kind == Kind::MANY) {
        return std::to_string(load.files) + " files of 1 KiB";
    }
    std::string size = load.bytes >= MIB ? std::to_string(load.bytes / MIB) + " MiB"
                                         : std::to_string(load.bytes / KIB) + " KiB";
    return size + (load.kind == Kind::TEXT ? " text (C headers)" : " random");
}

// What is named on the command line: the file, or the directory MANY.
std::string load_path(const Load& load) {
    switch (load.kind) {
    case Kind::RANDOM:
        return "RANDOM.BIN";
    case Kind::TEXT:
        return "TEXT.TXT";
    default:
        return "MANY";
    }
}

std::string many_name(u32 i) {
    char name[32];
    std::snprintf(name, sizeof name, "F%04u.DAT", i);
    return name;
}

void make_load(const std::string& drive, const Load& load) {
    if (load.kind == Kind::RANDOM) {
        write_file(drive + "/" + load_path(load), random_bytes(load.bytes, 7));
    } else if (load.kind == Kind::TEXT) {
        // C headers of this system: real source text.
        std::vector<std::string> headers;
        for (const auto& e : std::filesystem::recursive_directory_iterator("/usr/include")) {
            if (e.is_regular_file() && e.path().extension() == ".h") {
                headers.push_back(e.path());
            }
        }
        std::sort(headers.begin(), headers.end());
        std::vector<u8> text;
        for (const std::string& h : headers) {
            std::vector<u8> more = read_file(h);
            text.insert(text.end(), more.begin(), more.end());
            if (text.size() >= load.bytes) {
                break;
            }
        }
        text.resize(load.bytes);
        write_file(drive + "/" + load_path(load), text);
    } else {
        make_directory(drive + "/MANY");
        for (u32 i = 0; i < load.files; ++i) {
            write_file(drive + "/MANY/" + many_name(i), random_bytes(load.bytes, i));
        }
    }
}

// Whether every file of the load made in from arrived in to byte for byte:
// to holds the file, or the files of MANY.
bool arrived_identical(const Load& load, const std::string& from, const std::string& to) {
    if (load.kind != Kind::MANY) {
        return read_file(from + "/" + load_path(load)) == read_file(to + "/" + load_path(load));
    }
    for (u32 i = 0; i < load.files; ++i) {
        const std::string name = many_name(i);
        if (file_size(to + "/" + name) != load.bytes ||
            read_file(from + "/MANY/" + name) != read_file(to + "/" + name)) {
            return false;
        }
    }
    return true;
}

struct Result {
    double seconds = -1;    // -1: the run failed or did not end within the limit
    double ran_seconds = 0; // until it ended, well or not, or was stopped
    bool over_limit = false;
    double connect_seconds = -1; // ours: from the start until connected
    u32 connected_baud = 0;      // ours: the rate it connected at
    double sender_cpu = 0;
    double server_cpu = 0;
    std::uint64_t arrived = 0; // bytes that reached the receiving directory
    bool identical = false;    // every file arrived byte for byte
    std::string report;        // ours' closing line, or how a tool ended
    bool finished() const { return seconds >= 0 && identical; }
};

// The rate in "Connected to X at 115,200 baud on ...".
u32 rate_in(const std::string& connected) {
    size_t at = connected.find(" at ");
    u32 rate = 0;
    for (size_t i = at == std::string::npos ? connected.size() : at + 4; i < connected.size();
         ++i) {
        if (connected[i] >= '0' && connected[i] <= '9') {
            rate = rate * 10 + u32(connected[i] - '0');
        } else if (connected[i] != ',') {
            break;
        }
    }
    return rate;
}

// The right computer's serve and the left one's send are given these flags
// ahead of their command, so that a case can run the same copy with
// another link (the classic one beside an extended one, say).
using Flags = std::vector<std::string>;

RigOptions rig_options(const Line& line, const Flags& flags) {
    RigOptions options;
    options.serve = flags;
    options.serve.push_back("serve");
    if (line.socket) {
        const int port = free_loopback_port();
        options.use_cable = false;
        options.right_port = "tcp-listen:127.0.0.1:" + std::to_string(port);
        options.left_port = "tcp:127.0.0.1:" + std::to_string(port);
        return options;
    }
    options.max_baud = line.baud > 57600 ? line.baud : 0;
    options.cable = cable_options(line);
    return options;
}

// zoltlink-cli send from the left computer into C:\IN of the right one,
// timed from the connection to the end; again copies onto what the first
// copy left, which first then holds.
Result ours(const Line& line, const Load& load, const Flags& flags = {}, bool again = false,
            Result* first = nullptr) {
    RigOptions options = rig_options(line, flags);
    CopyRig rig;
    Result r;
    if (!rig_start(rig, options)) {
        std::fprintf(stderr, "the rig does not start\n");
        rig_stop(rig);
        r.report = "the rig did not start";
        return r;
    }
    make_load(rig.left.drive, load);
    make_directory(rig.right.drive + "/IN");
    const std::string received = rig.right.drive + "/IN" + (load.kind == Kind::MANY ? "/MANY" : "");
    for (int run = 0; run < (again ? 2 : 1); ++run) {
        r = Result{};
        Flags args = flags;
        args.insert(args.end(),
                    {"send", "--replace=no", rig.left.drive + "/" + load_path(load), "C:\\IN"});
        Process send;
        Clock::time_point started = Clock::now();
        std::string connected;
        if (!process_start(send, cli_command(rig.left, args)) ||
            !process_wait_line(send, "Connected", CONNECT_MS, &connected, Stream::err)) {
            process_stop(send, 5000);
            r.ran_seconds = seconds_since(started);
            r.report = "no connection: " + last_line(send);
            break;
        }
        r.connect_seconds = seconds_since(started);
        r.connected_baud = rate_in(connected);
        double sender_before = cpu_seconds(send.pid);
        double server_before = cpu_seconds(rig.server.pid);
        Clock::time_point start = Clock::now();
        double sender_cpu = sender_before;
        int code;
        while ((code = process_wait(send, 200)) < 0 && seconds_since(started) < settings.limit_s) {
            sender_cpu = std::max(sender_cpu, cpu_seconds(send.pid));
        }
        const double seconds = seconds_since(start);
        r.ran_seconds = seconds;
        r.over_limit = code < 0;
        if (r.over_limit) {
            process_stop(send, 5000);
            r.report = "not done in " + std::to_string(settings.limit_s) + " s";
        } else if (code != 0) {
            r.report = "exit " + std::to_string(code) + ": " + last_line(send);
        } else {
            r.seconds = seconds;
            r.report = last_line(send);
        }
        r.sender_cpu = sender_cpu - sender_before;
        r.server_cpu = cpu_seconds(rig.server.pid) - server_before;
        r.arrived = bytes_under(rig.right.drive + "/IN");
        r.identical = arrived_identical(load, rig.left.drive, received);
        if (again && run == 0 && first) {
            *first = r;
        }
    }
    rig_stop(rig);
    return r;
}

// A receiving and a sending program of another tool, each started in a
// directory by /bin/sh; timed from the sender's start until it ends.
struct Pair {
    std::string receiver; // shell command
    std::string sender;
    int listen_port = 0; // the receiver listens here before the sender starts; 0: no socket
};

std::string exit_text(const char* who, int code) {
    if (code < 0) {
        return std::string(who) + " did not end";
    }
    return std::string(who) + " exit " + std::to_string(code);
}

// What a tool said last, on stderr or else on stdout.
std::string last_words(const Process& p) {
    std::string words = last_line(p);
    if (words.empty() && !p.lines.empty()) {
        words = p.lines.back();
    }
    return words;
}

Result run_pair(const Pair& pair, const Load& load, const std::string& send_dir,
                const std::string& receive_dir) {
    Result r;
    Process receiver, sender;
    if (!process_start(receiver, {"/bin/sh", "-c", pair.receiver})) {
        r.report = "the receiver does not start";
        return r;
    }
    if (pair.listen_port && !wait_listening(pair.listen_port, LISTEN_MS)) {
        process_stop(receiver, 5000);
        r.report = "the receiver does not listen: " + last_words(receiver);
        return r;
    }
    if (!pair.listen_port) {
        poll(nullptr, 0, RECEIVER_SETTLE_MS);
    }
    Clock::time_point start = Clock::now();
    process_start(sender, {"/bin/sh", "-c", pair.sender});
    // Done when the sender is, as for zoltlink-cli send; the receiver may
    // take a while longer over its closing handshake. Its output is taken
    // meanwhile, so that a full pipe never holds it up.
    int send_code;
    while ((send_code = process_wait(sender, 200)) < 0 && seconds_since(start) < settings.limit_s) {
        process_wait(receiver, 0);
    }
    double seconds = seconds_since(start);
    r.ran_seconds = seconds;
    int receive_code = process_wait(receiver, send_code < 0 ? 0 : RECEIVER_END_MS);
    process_stop(sender, 5000);
    process_stop(receiver, 5000);
    r.over_limit = send_code < 0;
    r.arrived = bytes_under(receive_dir);
    r.identical = arrived_identical(load, send_dir, receive_dir);
    if (send_code == 0 && receive_code == 0) {
        r.seconds = seconds;
        r.report = "ended well";
    } else if (r.over_limit) {
        r.report = "not done in " + std::to_string(settings.limit_s) + " s";
    } else {
        r.report = exit_text("sender", send_code) + ", " + exit_text("receiver", receive_code) +
                   ": " + last_words(sender) + " / " + last_words(receiver);
    }
    return r;
}

// A fresh directory with the load in send and an empty receive.
struct Scratch {
    std::string base, send, receive;
};

bool make_scratch(Scratch& s, const Load& load) {
    char dir[] = "/tmp/zl-bench-copy.XXXXXX";
    if (!mkdtemp(dir)) {
        return false;
    }
    s.base = dir;
    s.send = s.base + "/send";
    s.receive = s.base + "/receive";
    make_directory(s.send);
    make_directory(s.receive);
    make_load(s.send, load);
    return true;
}

// Runs the tool's pair on the line: on a fresh cable, or, for a socket,
// with port the loopback port the receiver listens on.
template <typename PairFor> Result on_line(const Line& line, const Load& load, PairFor pair_for) {
    Result r;
    Scratch s;
    if (!make_scratch(s, load)) {
        r.report = "no scratch directory";
        return r;
    }
    // The small files go from inside their directory, as names alone.
    const std::string from = s.send + (load.kind == Kind::MANY ? "/MANY" : "");
    const std::string files = load.kind == Kind::MANY ? "*" : load_path(load);
    if (line.socket) {
        r = run_pair(pair_for(from, files, s, std::string(), free_loopback_port()), load, s.send,
                     s.receive);
    } else {
        Cable cable;
        if (cable_start(cable, cable_options(line))) {
            r = run_pair(pair_for(from, files, s, cable.a + "|" + cable.b, 0), load, s.send,
                         s.receive);
            cable_stop(cable);
        } else {
            r.report = "the cable does not start";
        }
    }
    std::filesystem::remove_all(s.base);
    return r;
}

// The end of the cable a tool on side 0 (the sender's) or 1 uses, from
// "A|B".
std::string cable_end(const std::string& ends, int side) {
    size_t bar = ends.find('|');
    return side == 0 ? ends.substr(0, bar) : ends.substr(bar + 1);
}

// sz on the left end and rz on the right, both set raw at the rate; over
// a socket each runs under socat, streaming as ZMODEM does there.
Result zmodem(const Line& line, const Load& load) {
    auto pair_for = [&](const std::string& from, const std::string& files, const Scratch& s,
                        const std::string& ends, int port) {
        Pair pair;
        if (line.socket) {
            const std::string address = "127.0.0.1:" + std::to_string(port);
            pair.listen_port = port;
            pair.receiver = "cd " + s.receive +
                            " && exec socat TCP-LISTEN:" + std::to_string(port) +
                            ",bind=127.0.0.1,reuseaddr " + "SYSTEM:'exec rz -q -b -y'";
            pair.sender = "cd " + from + " && exec socat TCP:" + address +
                          " SYSTEM:'exec sz -q -b " + files + "'";
            return pair;
        }
        const std::string stty = "stty raw -echo -ixon -ixoff " + std::to_string(line.baud);
        const std::string b = cable_end(ends, 1), a = cable_end(ends, 0);
        pair.receiver = "cd " + s.receive + " && " + stty + " < " + b + " && exec rz -q -b -y < " +
                        b + " > " + b;
        pair.sender = "cd " + from + " && " + stty + " < " + a +
                      " && exec sz -q -b -w 16384 -t 600 " + files + " < " + a + " > " + a;
        return pair;
    };
    return on_line(line, load, pair_for);
}

// C-Kermit's commands for one side: binary files under their own names,
// packets of 9,024 bytes with a window of 32 and a CRC on each, only the
// prefixing a clean 8-bit line needs; on the cable no carrier, no flow
// control and no streaming, over a raw socket its reliable-link defaults.
std::string kermit_script(const Line& line, const std::string& connection, const std::string& dir,
                          const std::string& action) {
    std::string script = connection + "\nif fail exit 3\n";
    if (!line.socket) {
        script += "set speed " + std::to_string(line.baud) +
                  "\nset carrier-watch off\nset flow none\nset parity none\nset streaming off\n";
    }
    script += "set file type binary\nset file names literal\nset file collision overwrite\n"
              "set receive packet-length 9024\nset window 32\nset block-check 3\n"
              "set prefixing minimal\nset transfer display none\nset exit hangup off\n"
              "cd " +
              dir + "\n" + action + "\nif fail exit 1\nexit 0\n";
    return script;
}

Result kermit(const Line& line, const Load& load) {
    auto pair_for = [&](const std::string& from, const std::string& files, const Scratch& s,
                        const std::string& ends, int port) {
        Pair pair;
        std::string receive_at = "set line " + cable_end(ends, 1);
        std::string send_at = "set line " + cable_end(ends, 0);
        if (line.socket) {
            pair.listen_port = port;
            receive_at = "set host * " + std::to_string(port) + " /raw-socket";
            send_at = "set host 127.0.0.1 " + std::to_string(port) + " /raw-socket";
        }
        std::ofstream(s.base + "/receive.ksc")
            << kermit_script(line, receive_at, s.receive, "receive");
        std::ofstream(s.base + "/send.ksc") << kermit_script(line, send_at, from, "send " + files);
        const std::string run = "exec kermit -Y -B -H -C 'take ";
        pair.receiver = run + s.base + "/receive.ksc' < /dev/null";
        pair.sender = run + s.base + "/send.ksc' < /dev/null";
        return pair;
    };
    if (installed("kermit").empty()) {
        Result r;
        r.report = "C-Kermit is not installed";
        return r;
    }
    return on_line(line, load, pair_for);
}

bool write_all(int fd, const std::vector<u8>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        int n =
            platform_state().serial_ops.write(fd, bytes.data() + done, int(bytes.size() - done));
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, ECHO_WAIT_MS) <= 0) {
            return false;
        }
    }
    return true;
}

bool read_count(int fd, size_t count, std::vector<u8>& buffer) {
    size_t done = 0;
    while (done < count) {
        int n = serial_read(fd, buffer.data(), int(buffer.size()));
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ECHO_WAIT_MS) <= 0) {
            return false;
        }
    }
    return done == count;
}

// Seconds the zero-work stop-and-wait echo takes to carry bytes in blocks
// of 4,096 on a fresh cable; -1 if it fails.
double stop_and_wait_seconds(const Line& line, u32 bytes) {
    Cable cable;
    if (!cable_start(cable, cable_options(line))) {
        return -1;
    }
    int a = serial_open(cable.a.c_str());
    int b = serial_open(cable.b.c_str());
    double seconds = -1;
    if (a >= 0 && b >= 0 && serial_set_speed(a, line.baud) == 0 &&
        serial_set_speed(b, line.baud) == 0) {
        const std::vector<u8> frame = random_bytes(ECHO_FRAME_BYTES, 1);
        const std::vector<u8> reply = random_bytes(ECHO_REPLY_BYTES, 2);
        std::vector<u8> buffer(ECHO_FRAME_BYTES);
        Clock::time_point start = Clock::now();
        bool ok = true;
        for (u32 sent = 0; ok && sent < bytes; sent += BLOCK_BYTES) {
            ok = write_all(a, frame) && read_count(b, frame.size(), buffer) &&
                 write_all(b, reply) && read_count(a, reply.size(), buffer);
        }
        if (ok) {
            seconds = seconds_since(start);
        }
    }
    if (a >= 0) {
        serial_close(a);
    }
    if (b >= 0) {
        serial_close(b);
    }
    cable_stop(cable);
    return seconds;
}

// Bytes per second over the line's bytes per second.
double efficiency(std::uint64_t bytes, double seconds, u32 baud) {
    return double(bytes) / (seconds * baud / 10);
}

// How a case runs our copy: a name for the report and the flags it is given.
struct Variant {
    const char* name;
    Flags flags;
};

const Variant plain_link = {"ours", {}};

// One line of the closing table.
struct Row {
    std::string name;
    std::string variant; // which of our copies ran, in the table's row name
    Result ours, zmodem, kermit;
    double ceiling = -1; // the stop-and-wait echo, where it ran
};

std::vector<Row> rows;

// One tool's figures: its time, the share of the line it used (or MB/s
// over a socket), and how it ended when that was not identical files.
void print_tool(const char* name, const Result& r, const Load& load, const Line& line) {
    std::printf("  %-9s", name);
    if (r.seconds >= 0) {
        std::printf(" %7.2f s", r.seconds);
        if (line.socket) {
            std::printf("  %6.1f MB/s", double(load.total()) / r.seconds / 1e6);
        } else {
            std::printf("  efficiency %.3f", efficiency(load.total(), r.seconds, line.baud));
        }
    } else {
        std::printf("  failed after %.0f s", r.ran_seconds);
    }
    if (r.seconds < 0 && r.identical) {
        std::printf("  though the files arrived identical");
    }
    if (!r.identical) {
        std::printf("  NOT IDENTICAL (%.1f %% arrived)",
                    100.0 * double(r.arrived) / double(load.total()));
    }
    if (r.connect_seconds >= 0) {
        std::printf("  connected in %.1f s at %u", r.connect_seconds, r.connected_baud);
    }
    if (r.connect_seconds >= 0 && r.seconds > 0) {
        std::printf("  CPU sender %.2f %%, server %.2f %% of a core",
                    100 * r.sender_cpu / r.seconds, 100 * r.server_cpu / r.seconds);
    }
    std::printf("\n    (%s)\n", r.report.c_str());
}

void print_ratio_line(const Result& o, const Result& z, const Result& k) {
    std::printf("  time over ZMODEM's:");
    if (o.finished() && z.finished()) {
        std::printf(" ours %.3f", o.seconds / z.seconds);
    }
    if (k.finished() && z.finished()) {
        std::printf("  Kermit %.3f", k.seconds / z.seconds);
    }
    std::printf("\n");
}

// ZMODEM, C-Kermit and, for one random file on a clean cable, the
// stop-and-wait echo, run once for a load on a line: a second variant of
// ours on the same one is set beside the figures of the first.
void run_references(Row& row, const Line& line, const Load& load) {
    for (const Row& earlier : rows) {
        if (earlier.name == row.name) {
            row.zmodem = earlier.zmodem;
            row.kermit = earlier.kermit;
            row.ceiling = earlier.ceiling;
            return;
        }
    }
    row.zmodem = zmodem(line, load);
    row.kermit = kermit(line, load);
    if (load.kind == Kind::RANDOM && !line.socket && line.noise == 0) {
        row.ceiling = stop_and_wait_seconds(line, load.bytes);
    }
}

// The three tools' run of a load on a line, ours as the variant has it,
// and their figures under the row's name.
Row measured_row(const std::string& name, const Line& line, const Load& load,
                 const Variant& variant) {
    Row row;
    row.name = name;
    run_references(row, line, load);
    row.variant = variant.name;
    row.ours = ours(line, load, variant.flags);
    std::printf("%s, %s:\n", row.name.c_str(), row.variant.c_str());
    print_tool("ZOLT Link", row.ours, load, line);
    print_tool("ZMODEM", row.zmodem, load, line);
    print_tool("Kermit", row.kermit, load, line);
    return row;
}

// One file beside ZMODEM and C-Kermit and, for random data on a clean
// cable, beside the stop-and-wait echo on the same cable.
Row one_file_case(const Line& line, const Load& load, const char* goal,
                  const Variant& variant = plain_link) {
    Row row = measured_row(describe(load) + " " + describe(line), line, load, variant);
    if (row.ceiling > 0) {
        std::printf("  stop-and-wait echo %7.2f s  efficiency %.3f\n", row.ceiling,
                    efficiency(load.bytes, row.ceiling, line.baud));
    }
    print_ratio_line(row.ours, row.zmodem, row.kermit);
    if (row.ceiling > 0 && row.ours.finished()) {
        std::printf("  ours / stop-and-wait ceiling %.3f\n", row.ceiling / row.ours.seconds);
    }
    std::printf("  (goal: %s)\n\n", goal);
    std::fflush(stdout);
    rows.push_back(row);
    return row;
}

struct ManyFigures {
    double seconds_per_file = -1;
    double server_cpu_per_file = -1;
};

void print_files_per_second(const char* name, const Result& r, u32 files) {
    if (r.finished()) {
        std::printf("  %-9s %7.1f files/s, %.2f ms a file\n", name, files / r.seconds,
                    1000 * r.seconds / files);
    }
}

ManyFigures many_files_case(const Line& line, u32 files, const char* goal,
                            const Variant& variant = plain_link) {
    const Load load = small_files(files);
    Row row =
        measured_row(describe(load) + " in one directory " + describe(line), line, load, variant);
    print_files_per_second("ZOLT Link", row.ours, files);
    print_files_per_second("ZMODEM", row.zmodem, files);
    print_files_per_second("Kermit", row.kermit, files);
    ManyFigures figures;
    if (row.ours.finished()) {
        figures = ManyFigures{row.ours.seconds / files, row.ours.server_cpu / files};
        std::printf("  ZOLT Link server CPU %.3f ms a file\n", 1000 * figures.server_cpu_per_file);
    }
    if (row.ours.finished() && row.zmodem.finished()) {
        std::printf("  ours / ZMODEM files per second %.3f", row.zmodem.seconds / row.ours.seconds);
    }
    std::printf("   (goal: %s)\n\n", goal);
    std::fflush(stdout);
    rows.push_back(row);
    return figures;
}

void again_case(const Line& line, const Load& load) {
    Result full;
    Result again = ours(line, load, {}, true, &full);
    std::printf("%s copied again onto an identical copy %s:\n", describe(load).c_str(),
                describe(line).c_str());
    std::printf("  full copy %.2f s, again %.2f s: %.2f %% of the full copy (goal: under 3 %%)\n"
                "  (%s)\n\n",
                full.seconds, again.seconds, 100 * again.seconds / full.seconds,
                again.report.c_str());
    std::fflush(stdout);
    Row row;
    row.name = describe(load) + " again " + describe(line);
    row.ours = again;
    rows.push_back(row);
}

// A tool's time in the table: "-" where it did not run or failed, ">LIMIT"
// where it did not end in time, and a "!" behind a time whose files did
// not arrive identical.
void print_figure(const Result& r) {
    char text[32];
    if (r.over_limit) {
        std::snprintf(text, sizeof text, ">%d", settings.limit_s);
    } else if (r.seconds < 0) {
        std::snprintf(text, sizeof text, "-");
    } else {
        std::snprintf(text, sizeof text, "%.2f%s", r.seconds, r.identical ? "" : "!");
    }
    std::printf(" %9s", text);
}

void print_seconds(double seconds) {
    if (seconds > 0) {
        std::printf(" %9.2f", seconds);
    } else {
        std::printf(" %9s", "-");
    }
}

void print_ratio(double numerator, double denominator) {
    if (numerator > 0 && denominator > 0) {
        std::printf(" %9.3f", numerator / denominator);
    } else {
        std::printf(" %9s", "-");
    }
}

double finished_seconds(const Result& r) {
    return r.finished() ? r.seconds : -1;
}

void print_table() {
    std::printf("%-72s %9s %9s %9s %9s %9s %9s %9s\n", "case", "ours s", "ZMODEM s", "Kermit s",
                "echo s", "ours/ZM", "Kermit/ZM", "ceiling");
    for (const Row& r : rows) {
        const bool plain = r.variant.empty() || r.variant == plain_link.name;
        std::printf("%-72s", (plain ? r.name : r.name + ", " + r.variant).c_str());
        print_figure(r.ours);
        print_figure(r.zmodem);
        print_figure(r.kermit);
        print_seconds(r.ceiling);
        print_ratio(finished_seconds(r.ours), finished_seconds(r.zmodem));
        print_ratio(finished_seconds(r.kermit), finished_seconds(r.zmodem));
        print_ratio(r.ceiling, finished_seconds(r.ours));
        std::printf("\n");
    }
    std::printf("(ours/ZM, Kermit/ZM: time over ZMODEM's; ceiling: ours as a share of the "
                "stop-and-wait echo's rate; !: ended, but the files differ; >N: not done in N s; "
                "ours timed from the connection)\n");
}

// The cases of the copy's own goals: large files at each rate, the latency
// timer, text, many small files, a copy onto an identical one.
void classic_cases() {
    const bool quick = settings.quick;
    const char* large_goal = "time <= ZMODEM's up to 460800; at 921600 ceiling >= 0.98";
    std::vector<u32> rates = {57600, 115200, 460800, 921600};
    if (quick) {
        rates = {921600};
    }
    for (u32 baud : rates) {
        one_file_case(Line{baud}, one_file(Kind::RANDOM, 256 * KIB), large_goal);
    }

    const u32 latency_bytes = quick ? 256 * KIB : MIB;
    for (u32 latency_ms : quick ? std::vector<u32>{16} : std::vector<u32>{16, 1}) {
        one_file_case(Line{115200, latency_ms}, one_file(Kind::RANDOM, latency_bytes),
                      "as near the ceiling as without the timer");
    }

    if (!quick) {
        for (u32 baud : {57600u, 115200u}) {
            one_file_case(Line{baud}, one_file(Kind::RANDOM, MIB),
                          "efficiency >= 0.97, ratio <= 1");
        }
    }

    if (quick) {
        one_file_case(Line{115200}, one_file(Kind::TEXT, 256 * KIB),
                      "ours / ZMODEM <= 0.67, ZMODEM taking 1.5 times as long");
    } else {
        one_file_case(Line{57600}, one_file(Kind::TEXT, MIB),
                      "ours / ZMODEM <= 0.67, ZMODEM taking 1.5 times as long");
    }

    const char* many_goal = "at 57600: >= 0.97";
    if (!quick) {
        many_files_case(Line{57600}, 300, many_goal);
    }
    ManyFigures hundred = many_files_case(Line{921600}, 100, many_goal);
    if (!quick) {
        ManyFigures thousands = many_files_case(Line{921600}, 2000, many_goal);
        std::printf("2000 files against 100 at 921600 baud: time a file %.3f, server CPU a file "
                    "%.3f   (goal: time within 1.10)\n\n",
                    thousands.seconds_per_file / hundred.seconds_per_file,
                    thousands.server_cpu_per_file / hundred.server_cpu_per_file);
    }

    if (quick) {
        again_case(Line{921600}, one_file(Kind::RANDOM, MIB));
    } else {
        again_case(Line{57600}, one_file(Kind::RANDOM, 4 * MIB));
    }
}

// A noisy line: 1 MiB of random bytes at 115,200 garbled at a rate.
void noise_case(double noise, const char* goal) {
    Line line{115200};
    line.noise = noise;
    one_file_case(line, one_file(Kind::RANDOM, settings.quick ? 256 * KIB : MIB), goal);
}

// A cable that carries no more than 57,600 under computers set to 115,200:
// how long until the link is connected, and at what rate.
void step_down_case() {
    Line line{115200};
    line.cable_limit = 57600;
    CopyRig rig;
    Result r;
    if (rig_start(rig, rig_options(line, {}))) {
        Process list;
        Clock::time_point start = Clock::now();
        std::string connected;
        if (process_start(list, cli_command(rig.left, {"list"})) &&
            process_wait_line(list, "Connected", CONNECT_MS, &connected, Stream::err)) {
            r.connect_seconds = seconds_since(start);
            r.connected_baud = rate_in(connected);
        }
        process_wait(list, 30000);
        process_stop(list, 5000);
        r.report = connected.empty() ? "no connection: " + last_line(list) : connected;
    } else {
        r.report = "the rig did not start";
    }
    rig_stop(rig);
    std::printf("Connecting %s:\n", describe(line).c_str());
    if (r.connect_seconds >= 0) {
        std::printf("  connected in %.1f s at %u baud", r.connect_seconds, r.connected_baud);
    } else {
        std::printf("  no connection");
    }
    std::printf("\n    (%s)\n  (goal: at 57600, within the time it takes today)\n\n",
                r.report.c_str());
    std::fflush(stdout);
}

// The link cases run our copy twice: extended, as two copies of it connect
// by default, and with the extended link turned off.
const std::vector<Variant> link_variants = {plain_link, {"ours --classic", {"--classic"}}};

void large_case(u32 baud) {
    for (const Variant& v : link_variants) {
        one_file_case(Line{baud}, one_file(Kind::RANDOM, settings.quick ? MIB : 4 * MIB),
                      "time <= 0.97 of ZMODEM's", v);
    }
}

// 921,600 with and without a 16 ms latency timer, for each variant.
void latency_case() {
    const Load load = one_file(Kind::RANDOM, settings.quick ? 256 * KIB : MIB);
    for (const Variant& v : link_variants) {
        Row clean = one_file_case(Line{921600}, load, "the time without the timer", v);
        Row held =
            one_file_case(Line{921600, 16}, load, "time <= 1.05 of the same copy without it", v);
        if (clean.ours.finished() && held.ours.finished()) {
            std::printf("%s through the 16 ms timer over without it: %.3f   (goal: <= 1.05)\n\n",
                        v.name, held.ours.seconds / clean.ours.seconds);
        }
    }
}

void socket_case() {
    Line line;
    line.socket = true;
    for (const Variant& v : link_variants) {
        one_file_case(line, one_file(Kind::RANDOM, settings.quick ? 16 * MIB : 64 * MIB),
                      "MB/s >= Kermit's", v);
    }
}

void files_case(const Line& line, u32 files, const char* goal) {
    for (const Variant& v : link_variants) {
        many_files_case(line, files, goal, v);
    }
}

struct Case {
    const char* name;
    const char* what;
    void (*run)();
};

const Case cases[] = {
    {"classic", "the copy's own goals: every rate, latency, text, small files, again",
     classic_cases},
    {"noise-0", "1 MiB random at 115200, clean", [] { noise_case(0, "no slower than today"); }},
    {"noise-1e-5", "the same, 1e-5 errors a byte",
     [] { noise_case(1e-5, "ratio to ZMODEM no worse than today"); }},
    {"noise-1e-4", "the same, 1e-4 errors a byte",
     [] { noise_case(1e-4, "ratio to ZMODEM no worse than today"); }},
    {"noise-5e-4", "the same, 5e-4 errors a byte",
     [] { noise_case(5e-4, "finishes identical in <= 0.8 of ZMODEM's time"); }},
    {"noise-1e-3", "the same, 1e-3 errors a byte",
     [] { noise_case(1e-3, "connected within 60 s, finishes identical within 900 s"); }},
    {"step-down", "connecting at 115200 on a cable carrying 57600", step_down_case},
    {"large-460800", "4 MiB random at 460800", [] { large_case(460800); }},
    {"large-921600", "4 MiB random at 921600", [] { large_case(921600); }},
    {"latency-921600", "1 MiB random at 921600 without and with a 16 ms latency timer",
     latency_case},
    {"tcp", "64 MiB random over a loopback TCP port, in MB/s", socket_case},
    {"files-57600", "300 files of 1 KiB at 57600, files per second",
     [] { files_case(Line{57600}, settings.quick ? 30 : 300, "ours / ZMODEM >= 1.10"); }},
    {"files-921600", "100 files of 1 KiB at 921600, files per second",
     [] { files_case(Line{921600}, settings.quick ? 30 : 100, "ours / ZMODEM >= 1.25"); }},
};

// Names that stand for several cases.
struct Group {
    const char* name;
    std::vector<const char*> members;
};

const Group groups[] = {
    {"noise", {"noise-0", "noise-1e-5", "noise-1e-4", "noise-5e-4", "noise-1e-3"}},
    {"issue-23", {"noise-0", "noise-1e-5", "noise-1e-4", "noise-5e-4", "noise-1e-3", "step-down"}},
    {"issue-22",
     {"large-460800", "large-921600", "latency-921600", "tcp", "files-57600", "files-921600"}},
};

void print_usage(FILE* to) {
    std::fprintf(to, "usage: bench_copy [--quick] [--limit SECONDS] [CASE]...\n"
                     "  --quick   smaller loads\n"
                     "  --limit   bound of each tool's run, connecting included (900)\n"
                     "cases (without one: classic):\n");
    for (const Case& c : cases) {
        std::fprintf(to, "  %-15s %s\n", c.name, c.what);
    }
    for (const Group& g : groups) {
        std::fprintf(to, "  %-15s", g.name);
        for (const char* member : g.members) {
            std::fprintf(to, " %s", member);
        }
        std::fprintf(to, "\n");
    }
}

const Case* find_case(const std::string& name) {
    for (const Case& c : cases) {
        if (name == c.name) {
            return &c;
        }
    }
    return nullptr;
}

// Adds the case or the group's cases named; false if the name is neither.
bool choose(const std::string& name, std::vector<const Case*>& chosen) {
    for (const Group& g : groups) {
        if (name == g.name) {
            for (const char* member : g.members) {
                chosen.push_back(find_case(member));
            }
            return true;
        }
    }
    const Case* c = find_case(name);
    if (c) {
        chosen.push_back(c);
    }
    return c != nullptr;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<const Case*> chosen;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--quick") {
            settings.quick = true;
        } else if (arg == "--limit" && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
            settings.limit_s = std::atoi(argv[++i]);
        } else if (arg == "--help" || arg == "-h") {
            print_usage(stdout);
            return 0;
        } else if (!choose(arg, chosen)) {
            print_usage(stderr);
            return 2;
        }
    }
    if (chosen.empty()) {
        chosen.push_back(find_case("classic"));
    }
    std::printf("Copies: zoltlink-cli send against ZMODEM (lrzsz) and C-Kermit%s, each run "
                "bounded at %d s\n\n",
                settings.quick ? ", smaller loads" : "", settings.limit_s);
    for (const Case* c : chosen) {
        c->run();
    }
    print_table();
    return 0;
}
