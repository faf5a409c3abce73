#include "platform/serial.h"

#include "platform/platform_state.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// code stays unset for a rate not listed, so it may be used only after a true result.
bool rate_code(u32 rate, speed_t& code) {
    switch (rate) {
    case 9600:
        code = B9600;
        return true;
    case 19200:
        code = B19200;
        return true;
    case 38400:
        code = B38400;
        return true;
    case 57600:
        code = B57600;
        return true;
    case 115200:
        code = B115200;
        return true;
    case 230400:
        code = B230400;
        return true;
    case 460800:
        code = B460800;
        return true;
    case 921600:
        code = B921600;
        return true;
    default:
        return false;
    }
}

// Returns 0 when the full queue refuses the bytes, and may take fewer than count; the caller keeps
// the rest.
int write_device(int fd, const u8* bytes, int count) {
    ssize_t n;
    do {
        n = write(fd, bytes, size_t(count));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        return line_gone(errno) ? LINE_LOST : 0;
    }
    return int(n);
}

int device_output_pending(int fd) {
    int queued = 0;
    return ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0 ? queued : 0;
}

void drain_device(int fd) {
    tcdrain(fd);
}

int device_serial_flags(int fd) {
    serial_struct info{};
    return ioctl(fd, TIOCGSERIAL, &info) == 0 ? info.flags : -1;
}

int set_device_serial_flags(int fd, int flags) {
    serial_struct info{};
    // TIOCSSERIAL sets the whole structure, so the present one is read first and only its flags
    // are changed.
    if (ioctl(fd, TIOCGSERIAL, &info) != 0) {
        return -1;
    }
    info.flags = flags;
    return ioctl(fd, TIOCSSERIAL, &info) == 0 ? 0 : -1;
}

// Read before anything else is done to a device: fails on its own error.
int fail(int fd, int error) {
    // errno was copied into error when the argument was passed, so close cannot overwrite the
    // reason.
    close(fd);
    return -error;
}

bool process_runs(int pid) {
    // Signal 0 only tests for the process; EPERM means that it exists but belongs to another user.
    // Zero and negative numbers would address process groups, so they are refused first.
    return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
}

// When the process started, in seconds since the epoch; 0 when unknown.
long long process_start_time(int pid) {
    long long boot = 0;
    FILE* stat_file = std::fopen("/proc/stat", "r");
    char line[256];
    while (stat_file && std::fgets(line, sizeof line, stat_file)) {
        if (std::sscanf(line, "btime %lld", &boot) == 1) {
            break;
        }
    }
    if (stat_file) {
        std::fclose(stat_file);
    }
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    FILE* process = std::fopen(path, "r");
    char text[1024] = "";
    bool read_it = process && std::fgets(text, sizeof text, process);
    if (process) {
        std::fclose(process);
    }
    // The name in parentheses may hold spaces; the fields after it are
    // state first and the start time (in clock ticks after boot) twentieth.
    const char* after_name = read_it ? std::strrchr(text, ')') : nullptr;
    unsigned long long ticks = 0;
    if (!boot || !after_name ||
        std::sscanf(after_name + 1,
                    " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d "
                    "%*d %llu",
                    &ticks) != 1) {
        return 0;
    }
    return boot + (long long)(ticks / (unsigned long long)sysconf(_SC_CLK_TCK));
}

// 1 when a descriptor of the process is the character device, 0 when none
// is, -1 when its descriptors cannot be looked at (another user's).
int process_has_open(int pid, dev_t device) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/fd", pid);
    DIR* fds = opendir(path);
    if (!fds) {
        return -1;
    }
    bool holds = false;
    while (const dirent* e = readdir(fds)) {
        struct stat st;
        if (!holds && e->d_name[0] != '.' && fstatat(dirfd(fds), e->d_name, &st, 0) == 0) {
            holds = S_ISCHR(st.st_mode) && st.st_rdev == device;
        }
    }
    closedir(fds);
    return holds ? 1 : 0;
}

// Whether the process holds the device open. Without a look at its
// descriptors (another user's process), a process that started after the
// lock file was written cannot be the one that wrote it.
bool process_holds(int pid, dev_t device, const struct stat& lock) {
    const int holds = process_has_open(pid, device);
    if (holds < 0) {
        long long started = process_start_time(pid);
        return started == 0 || started <= (long long)lock.st_mtime + 1;
    }
    return holds == 1;
}

// A lock file holds the process id in ten ASCII digits, or (from old
// programs) as a binary int.
int lock_file_pid(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    char text[32] = {};
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    // Exactly four bytes is the binary form. The text form, such as "      1234" and a newline, is
    // 11 bytes long, and atoi skips its leading blanks. The zeroed buffer keeps one byte spare to
    // end the string.
    if (n == ssize_t(sizeof(int))) {
        int pid;
        std::memcpy(&pid, text, sizeof pid);
        return pid;
    }
    return n > 0 ? std::atoi(text) : 0;
}

} // namespace

bool line_gone(int error) {
    return error != EAGAIN && error != EWOULDBLOCK && error != EINTR;
}

SerialOps real_serial_ops() {
    return {write_device, device_output_pending, drain_device, device_serial_flags,
            set_device_serial_flags};
}

int serial_lock_file_holder(const char* device) {
    // Lock files name devices of /dev by their last component.
    char real[PATH_MAX];
    if (!realpath(device, real) || std::strncmp(real, "/dev/", 5) != 0) {
        return 0;
    }
    struct stat named;
    if (stat(real, &named) != 0 || !S_ISCHR(named.st_mode)) {
        return 0;
    }
    const char* name = std::strrchr(real, '/') + 1;
    for (const char* dir : platform_state().serial_lock_dirs) {
        char path[PATH_MAX];
        std::snprintf(path, sizeof path, "%s/LCK..%s", dir, name);
        int pid = lock_file_pid(path);
        struct stat lock;
        // A process id comes round again: the lock is its process's only
        // while that process holds the device.
        if (pid != getpid() && process_runs(pid) && stat(path, &lock) == 0 &&
            process_holds(pid, named.st_rdev, lock)) {
            return pid;
        }
    }
    return 0;
}

int serial_device_user(const char* device) {
    struct stat named;
    if (stat(device, &named) != 0 || !S_ISCHR(named.st_mode)) {
        return 0;
    }
    DIR* processes = opendir("/proc");
    if (!processes) {
        return 0;
    }
    int user = 0;
    while (const dirent* e = readdir(processes)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (!user && pid > 0 && *end == 0 && pid != getpid() &&
            process_has_open(int(pid), named.st_rdev) == 1) {
            user = int(pid);
        }
    }
    closedir(processes);
    return user;
}

int serial_open(const char* device) {
    if (serial_lock_file_holder(device) != 0) {
        return -EBUSY;
    }
    // O_NOCTTY keeps the device from becoming the controlling terminal, and O_NONBLOCK keeps open
    // from waiting for a carrier signal.
    int fd = open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -errno;
    }
    termios line{};
    // Fails with ENOTTY for anything but a terminal, and fetches the settings that are altered
    // below.
    if (tcgetattr(fd, &line) != 0) {
        return fail(fd, errno);
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Given as EBUSY, so that a lock held elsewhere reads the same as exclusive use.
        return fail(fd, errno == EWOULDBLOCK ? EBUSY : errno);
    }
    // Programs that ignore flock are kept out by this. Once it is set, a failure must go through
    // serial_close, not fail.
    if (ioctl(fd, TIOCEXCL) != 0) {
        return fail(fd, errno);
    }
    cfmakeraw(&line);
    // cfmakeraw leaves the stop bits and hardware flow control as the last user set them.
    line.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB | CRTSCTS);
    line.c_cflag |= CS8 | CLOCAL | CREAD;
    line.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
    // With both at 0, read returns at once even when nothing has arrived.
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
    cfsetispeed(&line, B9600);
    cfsetospeed(&line, B9600);
    if (tcsetattr(fd, TCSANOW, &line) != 0) {
        // Saved first, since the calls in serial_close may change errno.
        int error = errno;
        serial_close(fd);
        return -error;
    }
    // A pseudo-terminal has no modem lines and refuses this; that is fine.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd, TIOCMBIS, &lines);
    return fd;
}

void serial_close(int fd) {
    // Left exclusive, the terminal would refuse the next open by anyone but
    // root for as long as its other end stays open.
    ioctl(fd, TIOCNXCL);
    close(fd);
}

int serial_set_speed(int fd, u32 rate) {
    speed_t code;
    termios line{};
    if (!rate_code(rate, code) || tcgetattr(fd, &line) != 0) {
        return -1;
    }
    cfsetispeed(&line, code);
    cfsetospeed(&line, code);
    if (tcsetattr(fd, TCSANOW, &line) != 0) {
        return -1;
    }
    // Bytes queued before the change belong to the old rate.
    serial_flush(fd, SERIAL_BOTH);
    return 0;
}

int serial_read(int fd, u8* buffer, int max) {
    ssize_t n;
    do {
        n = read(fd, buffer, size_t(max));
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        return int(n);
    }
    if (n < 0) {
        return line_gone(errno) ? LINE_LOST : 0;
    }
    // A raw terminal reads nothing both when nothing has arrived and once it
    // has hung up; only the hang-up shows in poll.
    pollfd line{fd, POLLIN, 0};
    return poll(&line, 1, 0) > 0 && (line.revents & (POLLHUP | POLLERR | POLLNVAL)) ? LINE_LOST : 0;
}

void serial_flush(int fd, SerialQueue queue) {
    tcflush(fd, queue == SERIAL_TRANSMIT ? TCOFLUSH : TCIOFLUSH);
}

bool serial_same_device(const char* device, int fd) {
    struct stat named {};
    struct stat open_one {};
    // Compares device numbers instead of names, so a link and its target count as the same
    // terminal.
    return stat(device, &named) == 0 && fstat(fd, &open_one) == 0 && S_ISCHR(named.st_mode) &&
           S_ISCHR(open_one.st_mode) && named.st_rdev == open_one.st_rdev;
}

bool serial_start_low_latency(int fd) {
    int flags = platform_state().serial_ops.get_serial_flags(fd);
    if (flags < 0 || (flags & ASYNC_LOW_LATENCY)) {
        return false;
    }
    return platform_state().serial_ops.set_serial_flags(fd, flags | int(ASYNC_LOW_LATENCY)) == 0;
}

void serial_end_low_latency(int fd) {
    int flags = platform_state().serial_ops.get_serial_flags(fd);
    if (flags >= 0 && (flags & ASYNC_LOW_LATENCY)) {
        platform_state().serial_ops.set_serial_flags(fd, flags & ~int(ASYNC_LOW_LATENCY));
    }
}
