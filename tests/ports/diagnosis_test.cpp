// What the user is told when a port cannot be opened, the serial devices
// found on this computer, and the state of a port before it is opened.
#include "link/ports.h"
#include "platform/platform_state.h"
#include "platform/port_diagnosis.h"
#include "platform/serial.h"
#include "support/pty_line.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A forked child has the test program's name.
std::string own_name() {
    // The kernel keeps at most 15 characters of a process name, so the buffer is large enough and
    // the full program name might not match.
    char name[64] = "";
    std::ifstream("/proc/self/comm").getline(name, sizeof name);
    return name;
}

// Gives each test its own device tree, system tree and lock folder in place of the computer's, and
// a clean way to end the child process and pseudo-terminals a test has made. The tests then
// compare the exact words told to the user.
class DiagnosisTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/zl-diagnosis-XXXXXX";
        dir = mkdtemp(pattern);
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        saved_roots = platform_state().diagnosis_roots;
        dev = (dir / "dev").string();
        sys = (dir / "sys").string();
        fs::create_directories(dev);
        fs::create_directories(sys);
        // dev and sys are members so that these pointers stay good until TearDown has put the old
        // roots back.
        platform_state().diagnosis_roots = {dev.c_str(), sys.c_str()};
        saved_lock_dirs[0] = platform_state().serial_lock_dirs[0];
        saved_lock_dirs[1] = platform_state().serial_lock_dirs[1];
    }
    void TearDown() override {
        // The ports are closed first, while the devices and folders they were opened with still
        // exist.
        close_ports();
        set_port_override(nullptr);
        platform_state().diagnosis_roots = saved_roots;
        platform_state().serial_lock_dirs[0] = saved_lock_dirs[0];
        platform_state().serial_lock_dirs[1] = saved_lock_dirs[1];
        // The test for a positive number matters: kill with -1 would signal every process the user
        // may signal. waitpid then collects the child so that no zombie is left.
        if (holder > 0) {
            kill(holder, SIGKILL);
            waitpid(holder, nullptr, 0);
        }
        // A pseudo-terminal's device goes away when its other side is closed, so these descriptors
        // stay open through the whole test.
        for (int fd : far_ends) {
            close(fd);
        }
        fs::remove_all(dir);
    }
    void touch(const std::string& path) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << "";
    }
    void write_text(const std::string& path, const std::string& text) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << text;
    }
    std::string pty() {
        PtyLine line = open_pty_line();
        EXPECT_GE(line.far_end, 0);
        far_ends.push_back(line.far_end);
        return line.name;
    }
    // Why COM1, mapped to name alone, cannot be opened.
    std::string failure_of(const std::string& name) {
        set_port_override(name.c_str());
        // The override makes this name the whole port list, so 0 opened ports means that this one
        // failed. The reason is then asked for by COM number.
        EXPECT_EQ(open_ports(0), 0) << name;
        char text[2048] = "";
        EXPECT_TRUE(describe_com_failure(1, text, sizeof text)) << name;
        return text;
    }
    // A lock file in the test's own lock directory that names pid as the
    // holder of device.
    void write_lock(const std::string& device, pid_t pid) {
        lock_dir = (dir / "lock").string();
        fs::create_directories(lock_dir);
        // Both entries lead to the same folder, so lock files that real programs keep on this
        // computer play no part.
        platform_state().serial_lock_dirs[0] = platform_state().serial_lock_dirs[1] =
            lock_dir.c_str();
        char text[16];
        // The process id is right-aligned in ten columns with a newline, as UUCP-style lock files
        // have it: 11 characters and a terminator, which fit in 16.
        std::snprintf(text, sizeof text, "%10d\n", pid);
        // The lock is named after the last part of the device path: /dev/pts/5 gives LCK..5.
        write_text(lock_dir + "/LCK.." + fs::path(device).filename().string(), text);
    }
    // A process of the test's own that holds the device open as the program
    // does, until the test ends.
    void hold_in_another_process(const std::string& device) {
        // The child reports through this pipe once it has tried to open the device. Without the
        // wait, the parent could look at the port before anyone holds it.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        holder = fork();
        if (holder == 0) {
            int fd = serial_open(device.c_str());
            char ok = fd >= 0 ? 'y' : 'n';
            (void)!write(ready[1], &ok, 1);
            // The child sleeps with the device open until TearDown kills it. _exit would leave
            // without running the test program's own exit work a second time.
            pause();
            _exit(0);
        }
        char ok = 0;
        // Blocks until the child has written its byte: 'y' for an opened device, 'n' for a
        // failure.
        ASSERT_EQ(read(ready[0], &ok, 1), 1);
        ASSERT_EQ(ok, 'y');
        close(ready[0]);
        close(ready[1]);
    }

    fs::path dir;
    std::string dev, sys;
    DiagnosisRoots saved_roots{};
    std::string lock_dir;
    const char* saved_lock_dirs[2] = {};
    // -1 while there is no child. A test that ends its child itself has to set this back.
    pid_t holder = -1;
    std::vector<int> far_ends;
};

// The tree of a computer with an FTDI adapter (by-id link to ttyUSB1), a
// second USB adapter without one, a modem on ttyACM0, and three ttyS of
// which only ttyS0 has a UART.
TEST_F(DiagnosisTest, SerialDevicesAreFoundByTheirStableNamesFirst) {
    // tty0, console and ttyprintk are terminals but no serial ports and must not be listed.
    for (const char* name : {"ttyUSB0", "ttyUSB1", "ttyACM0", "ttyS0", "ttyS1", "ttyS2", "tty0",
                             "console", "ttyprintk"}) {
        touch(dev + "/" + name);
    }
    fs::create_directories(dev + "/serial/by-id");
    // The target is relative to by-id, so two steps up lead to ttyUSB1 in the test's dev folder.
    // That device is then listed once, under the link's name.
    fs::create_symlink("../../ttyUSB1", dev + "/serial/by-id/usb-FTDI_FT232R_A50285BI-if00-port0");
    write_text(sys + "/class/tty/ttyS0/type", "4\n");
    // ttyS1 is left out for its type 0, and ttyS2 for having no type file.
    write_text(sys + "/class/tty/ttyS1/type", "0\n");

    char found[SERIAL_DEVICES_MAX][SERIAL_DEVICE_NAME_SIZE];
    int n = find_serial_devices(found, SERIAL_DEVICES_MAX);
    // The by-id name comes first and the others follow in alphabetical order: ttyACM0, ttyS0,
    // ttyUSB0.
    std::vector<std::string> names(found, found + n);
    EXPECT_EQ(names,
              (std::vector<std::string>{dev + "/serial/by-id/usb-FTDI_FT232R_A50285BI-if00-port0",
                                        dev + "/ttyACM0", dev + "/ttyS0", dev + "/ttyUSB0"}));

    // The missing device is named outside the test's dev folder. The message lists the four
    // devices found above in the same order.
    EXPECT_EQ(failure_of((dir / "ttyUSB7").string()),
              "COM1 (" + (dir / "ttyUSB7").string() +
                  "): there is no such device. Serial devices here: " + names[0] + ", " + names[1] +
                  ", " + names[2] + ", " + names[3] + ".");
}

TEST_F(DiagnosisTest, AComputerWithoutSerialDevicesSaysSo) {
    // The open goes to the real /dev, but the devices for the message are looked for in the test's
    // empty tree, so the computer's own ports do not show up.
    EXPECT_EQ(failure_of("/dev/ttyUSB9"), "COM1 (/dev/ttyUSB9): there is no such device, and this "
                                          "computer has no serial device.");
}

TEST_F(DiagnosisTest, AFileThatIsNoTerminalIsToldApart) {
    std::string file = (dir / "notes.txt").string();
    // The file exists, so the answer must not be "no such device" but a list of the names that
    // would do.
    touch(file);
    EXPECT_EQ(failure_of(file), "COM1 (" + file +
                                    "): not a terminal; name a serial device, tcp:HOST:PORT, "
                                    "tcp-listen:[HOST:]PORT, unix:PATH or rfc2217:HOST:PORT.");
}

TEST_F(DiagnosisTest, APortInUseNamesTheProcessThatHoldsIt) {
    std::string device = pty();
    hold_in_another_process(device);
    // A forked child keeps its parent's process name, so own_name gives the holder's name too.
    const std::string in_use =
        "in use by another program (process " + std::to_string(holder) + ", " + own_name() + ").";
    EXPECT_EQ(failure_of(device), "COM1 (" + device + "): " + in_use);
    char state[512];
    // The same words come from looking at the port without opening it. false means that the port
    // cannot be used now.
    EXPECT_FALSE(describe_port_state(device.c_str(), state, sizeof state));
    EXPECT_EQ(std::string(state), in_use);
}

// Programs such as minicom say that a port is theirs with a lock file that
// holds their process id.
TEST_F(DiagnosisTest, ALockFileOfARunningProcessKeepsThePortAStaleOneDoesNot) {
    std::string device = pty();
    // A program such as minicom holds the device open as well.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    holder = fork();
    if (holder == 0) {
        // A plain open makes no claim of its own on the device, so the refusal below has to come
        // from the lock file. O_NOCTTY keeps the device from becoming the child's controlling
        // terminal.
        char ok = open(device.c_str(), O_RDWR | O_NOCTTY) >= 0 ? 'y' : 'n';
        (void)!write(ready[1], &ok, 1);
        pause();
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    close(ready[0]);
    close(ready[1]);
    write_lock(device, holder);
    // serial_open returns a negative errno value on failure and a descriptor otherwise.
    EXPECT_EQ(serial_open(device.c_str()), -EBUSY);
    EXPECT_EQ(failure_of(device), "COM1 (" + device + "): in use by another program (process " +
                                      std::to_string(holder) + ", " + own_name() + ").");

    kill(holder, SIGKILL);
    // Until it is waited for, a killed child stays in the process table as a zombie, and its id
    // would still look alive.
    waitpid(holder, nullptr, 0);
    // The id is free for reuse from here on, so TearDown must not signal it.
    holder = -1;
    // The lock file is still in its folder, but the process it names is gone, so it no longer
    // keeps the port.
    int fd = serial_open(device.c_str());
    EXPECT_GE(fd, 0) << "the lock of a process that has ended is stale";
    serial_close(fd);
}

// A lock file outlives a program that was killed, and its process id comes
// round again for another program: a lock counts only while its process
// holds the device open.
TEST_F(DiagnosisTest, ALockFileWhoseProcessDoesNotHoldTheDeviceIsStale) {
    std::string device = pty();
    holder = fork();
    if (holder == 0) {
        // sleep is a live process that does not open the device. Its id in the lock stands for one
        // that was given to another program.
        execlp("sleep", "sleep", "600", static_cast<char*>(nullptr));
        _exit(127);
    }
    write_lock(device, holder);
    // 0 means that no process holds the device by way of a lock file.
    EXPECT_EQ(serial_lock_file_holder(device.c_str()), 0);
    int fd = serial_open(device.c_str());
    EXPECT_GE(fd, 0) << "a lock of process " << holder << ", which does not hold the device";
    if (fd >= 0) {
        serial_close(fd);
    }
    char state[512];
    EXPECT_TRUE(describe_port_state(device.c_str(), state, sizeof state)) << state;
}

TEST_F(DiagnosisTest, SocketFailuresSayWhatToDo) {
    // Nothing is opened in this table: the words are made from the name and the error code. An
    // error without words of its own, such as ENETUNREACH, gets the system's text and a full stop.
    const struct {
        const char* name;
        int error;
        const char* text;
    } cases[] = {
        {"tcp:127.0.0.1:4000", ECONNREFUSED, "connection refused: nothing listens there yet."},
        {"rfc2217:nohost.invalid:2001", ENXIO, "no address is known for this host name."},
        {"unix:/run/qemu.sock", ENOENT, "there is no socket at this path yet."},
        {"tcp-listen:4000", EADDRINUSE, "another program listens on this port already."},
        {"tcp-listen:192.0.2.1:4000", EADDRNOTAVAIL,
         "this computer has no such address to listen on."},
        {"tcp:host", EINVAL,
         "not a port name; write a serial device, tcp:HOST:PORT, tcp-listen:[HOST:]PORT, "
         "unix:PATH or rfc2217:HOST:PORT."},
        {"tcp:10.0.0.1:4000", ENETUNREACH, "Network is unreachable."},
    };
    for (const auto& c : cases) {
        char text[512];
        describe_open_failure(c.name, c.error, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.name;
    }
    // The same through the port manager, with the COM number and the name.
    EXPECT_EQ(failure_of("tcp:host"), "COM1 (tcp:host): not a port name; write a serial device, "
                                      "tcp:HOST:PORT, tcp-listen:[HOST:]PORT, unix:PATH or "
                                      "rfc2217:HOST:PORT.");
}

// The same EIO gets two meanings by the device's name: a ttyS node can exist without hardware,
// while on a USB adapter it is a real input or output error.
TEST_F(DiagnosisTest, AUartlessTtySIsToldApartFromAFailingDevice) {
    char text[512];
    describe_open_failure("/dev/ttyS3", EIO, text, sizeof text);
    EXPECT_STREQ(text, "there is no serial port (UART) behind this device.");
    describe_open_failure("/dev/ttyUSB0", EIO, text, sizeof text);
    EXPECT_STREQ(text, "Input/output error.");
}

TEST_F(DiagnosisTest, PortStatesAreToldWithoutOpeningThePort) {
    std::string file = (dir / "file").string();
    touch(file);
    std::string socket_path = (dir / "vm.sock").string();
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    // bind alone makes the socket file. There is no listen, so a connection would be refused, and
    // the answer "present" has to come from looking at the path.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const struct {
        std::string name;
        bool usable;
        const char* state;
    } cases[] = {
        {pty(), true, "present"},
        {(dir / "missing").string(), false, "missing"},
        {file, false, "not a terminal"},
        {"tcp:127.0.0.1:4000", true, "a network port, tried when it is used"},
        {"rfc2217:server:2001", true, "a network port, tried when it is used"},
        {"tcp-listen:4000", true, "listens for a peer on this computer"},
        {"tcp-listen:0.0.0.0:4000", true, "listens for a peer, reachable from other computers"},
        {"unix:" + socket_path, true, "a socket, present"},
        {"unix:" + (dir / "none.sock").string(), false, "no socket there yet"},
    };
    for (const auto& c : cases) {
        char state[512];
        EXPECT_EQ(describe_port_state(c.name.c_str(), state, sizeof state), c.usable) << c.name;
        EXPECT_STREQ(state, c.state) << c.name;
    }
    // Closing leaves the socket file in place, and it goes with the folder in TearDown.
    close(listener);
}

} // namespace
