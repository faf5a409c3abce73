#include "platform/serial.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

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

int write_device(int fd, const u8* bytes, int count) {
    ssize_t n;
    do {
        n = write(fd, bytes, size_t(count));
    } while (n < 0 && errno == EINTR);
    return n > 0 ? int(n) : 0;
}

int device_output_pending(int fd) {
    int queued = 0;
    return ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0 ? queued : 0;
}

} // namespace

SerialOps serial_ops = {write_device, device_output_pending};

int serial_open(const char* device) {
    int fd = open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    termios line{};
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || tcgetattr(fd, &line) != 0) {
        close(fd);
        return -1;
    }
    if (ioctl(fd, TIOCEXCL) != 0) {
        close(fd);
        return -1;
    }
    cfmakeraw(&line);
    line.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB | CRTSCTS);
    line.c_cflag |= CS8 | CLOCAL | CREAD;
    line.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
    cfsetispeed(&line, B9600);
    cfsetospeed(&line, B9600);
    if (tcsetattr(fd, TCSANOW, &line) != 0) {
        serial_close(fd);
        return -1;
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
    serial_flush(fd, SERIAL_BOTH);
    return 0;
}

int serial_read(int fd, u8* buffer, int max) {
    ssize_t n;
    do {
        n = read(fd, buffer, size_t(max));
    } while (n < 0 && errno == EINTR);
    return n > 0 ? int(n) : 0;
}

void serial_flush(int fd, SerialQueue queue) {
    tcflush(fd, queue == SERIAL_TRANSMIT ? TCOFLUSH : TCIOFLUSH);
}

bool serial_same_device(const char* device, int fd) {
    struct stat named {};
    struct stat open_one {};
    return stat(device, &named) == 0 && fstat(fd, &open_one) == 0 && S_ISCHR(named.st_mode) &&
           S_ISCHR(open_one.st_mode) && named.st_rdev == open_one.st_rdev;
}
