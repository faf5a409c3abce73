/*
 * Turns a port name, with or without an open error, into words for the user, mostly by asking
 * transport_kind which family the name belongs to and then choosing a sentence. The describe
 * functions append to the caller's buffer, so the entry points first make it a valid string. Who
 * holds a device comes from /proc/locks, then from lock files, and for a port already open also
 * from the open descriptors of other processes. Device lists come from the directories in
 * platform_state().diagnosis_roots, read afresh on each call.
 */
#include "platform/port_diagnosis.h"

#include "platform/bounded_text.h"
#include "platform/platform_state.h"
#include "platform/serial.h"
#include "platform/transport.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Worded to end a sentence after "name" or "write"; the ENOTTY and EINVAL texts share it.
constexpr const char* PORT_FORMS =
    "a serial device, tcp:HOST:PORT, tcp-listen:[HOST:]PORT, unix:PATH or rfc2217:HOST:PORT";

// The short name of a process, as ps shows it.
void process_name(int pid, char* out, int size) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/comm", pid);
    // Emptied first, so that a process that has ended meanwhile gives an empty name, which
    // describe_holder tests for.
    out[0] = 0;
    FILE* file = std::fopen(path, "re");
    if (!file) {
        return;
    }
    if (std::fgets(out, size, file)) {
        out[std::strcspn(out, "\n")] = 0;
    }
    std::fclose(file);
}

// The holder of an flock or POSIX lock on the file, from /proc/locks.
int flock_holder(const char* device) {
    // The stat follows links, so a by-id name yields the inode of the device node itself. The
    // match uses st_dev, the file system the node lies on, because that is what /proc/locks
    // prints, not the device's own number.
    struct stat st {};
    if (stat(device, &st) != 0) {
        return 0;
    }
    FILE* locks = std::fopen("/proc/locks", "re");
    if (!locks) {
        return 0;
    }
    char line[256];
    int holder = 0;
    while (!holder && std::fgets(line, sizeof line, locks)) {
        // "1: FLOCK  ADVISORY  WRITE 1234 00:05:87 0 EOF"
        int pid = 0;
        unsigned major_number = 0, minor_number = 0;
        unsigned long inode = 0;
        // The sample line gives pid 1234, device 0:5 (hexadecimal) and inode 87. A process still
        // waiting for a lock has an extra "->" in its line, so %d meets a word and the line is
        // passed over. This program's own locks are skipped, as the answer is meant to name
        // another program.
        if (std::sscanf(line, "%*s %*s %*s %*s %d %x:%x:%lu", &pid, &major_number, &minor_number,
                        &inode) == 4 &&
            major_number == major(st.st_dev) && minor_number == minor(st.st_dev) &&
            inode == st.st_ino && pid != getpid()) {
            holder = pid;
        }
    }
    std::fclose(locks);
    return holder;
}

// pid: the holder port_lock_holder found, 0 for none.
void describe_holder(int pid, char* out, int size) {
    if (pid == 0) {
        append_text(out, size, "%s", "in use by another program.");
        return;
    }
    char name[64];
    process_name(pid, name, sizeof name);
    if (name[0]) {
        append_text(out, size, "in use by another program (process %d, %s).", pid, name);
    } else {
        append_text(out, size, "in use by another program (process %d).", pid);
    }
}

// The group advice is given only when it can help: the device can be looked at, its group is not
// root's (gid 0) and the group has a name. Otherwise the user is sent to the administrator.
void describe_permission(const char* device, char* out, int size) {
    struct stat st {};
    const group* owner = stat(device, &st) == 0 && st.st_gid != 0 ? getgrgid(st.st_gid) : nullptr;
    if (!owner) {
        append_text(out, size, "%s", "permission denied; ask the administrator for access to it.");
        return;
    }
    append_text(out, size,
                "permission denied: the device belongs to group %s. Run "
                "sudo usermod -aG %s $USER and log in again.",
                owner->gr_name, owner->gr_name);
}

void describe_missing(char* out, int size) {
    char found[SERIAL_DEVICES_MAX][SERIAL_DEVICE_NAME_SIZE];
    int n = find_serial_devices(found, SERIAL_DEVICES_MAX);
    if (n == 0) {
        append_text(out, size, "%s",
                    "there is no such device, and this computer has no serial device.");
        return;
    }
    append_text(out, size, "%s", "there is no such device. Serial devices here: ");
    for (int i = 0; i < n; ++i) {
        // The first name goes without a comma, so two devices read "/dev/ttyS0, /dev/ttyUSB0".
        append_text(out, size, i == 0 ? "%s" : ", %s", found[i]);
    }
    append_text(out, size, "%s", ".");
}

// Judges by the last path component alone and follows no link: "/dev/ttyS0" is compared as
// "ttyS0", and a name without a slash as it stands.
bool is_uart_name(const char* device) {
    const char* base = std::strrchr(device, '/');
    return std::strncmp(base ? base + 1 : device, "ttyS", 4) == 0;
}

void describe_serial(const char* device, int error, char* out, int size) {
    switch (error) {
    case ENOENT:
    case ENODEV:
        describe_missing(out, size);
        return;
    case EACCES:
    case EPERM:
        describe_permission(device, out, size);
        return;
    case EBUSY:
        // The holder is looked up now, after the open failed; if it has let go since, or holds the
        // port without a lock, the pid is 0 and the text names no process.
        describe_holder(port_lock_holder(device), out, size);
        return;
    case ENOTTY:
        append_text(out, size, "not a terminal; name %s.", PORT_FORMS);
        return;
    case EIO:
    case ENXIO:
        // A ttyS node can exist without hardware and then fails with an I/O error; for other
        // devices the same error gets the system's own text below.
        if (is_uart_name(device)) {
            append_text(out, size, "%s", "there is no serial port (UART) behind this device.");
            return;
        }
        break;
    default:
        break;
    }
    append_text(out, size, "%s.", std::strerror(error));
}

// The error numbers are read in the socket transports' sense, so ENOENT means a missing socket and
// ENXIO an unknown host. The kind matters only for EADDRNOTAVAIL, which concerns a local address
// when listening and a remote one when connecting.
void describe_socket(TransportKind kind, int error, char* out, int size) {
    switch (error) {
    case ECONNREFUSED:
        append_text(out, size, "%s", "connection refused: nothing listens there yet.");
        return;
    case ENOENT:
        append_text(out, size, "%s", "there is no socket at this path yet.");
        return;
    case EPERM:
        append_text(out, size, "%s",
                    "the socket belongs to another user of this computer; only this user's and "
                    "root's are used (--allow-any-user, or AllowAnyUser=1 in \"Ports\", lets "
                    "any user's).");
        return;
    case ENXIO:
        append_text(out, size, "%s", "no address is known for this host name.");
        return;
    case EINVAL:
        append_text(out, size, "not a port name; write %s.", PORT_FORMS);
        return;
    case EADDRINUSE:
        append_text(out, size, "%s", "another program listens on this port already.");
        return;
    case EADDRNOTAVAIL:
        append_text(out, size, "%s",
                    kind == TRANSPORT_TCP_LISTEN ? "this computer has no such address to listen on."
                                                 : "this address cannot be reached from here.");
        return;
    default:
        append_text(out, size, "%s.", std::strerror(error));
        return;
    }
}

bool read_number(const char* path, long& value) {
    FILE* file = std::fopen(path, "re");
    if (!file) {
        return false;
    }
    bool ok = std::fscanf(file, "%ld", &value) == 1;
    std::fclose(file);
    return ok;
}

// A ttyS device exists for every possible port; only some have a UART.
bool has_uart(const char* name) {
    char path[PATH_MAX];
    std::snprintf(path, sizeof path, "%s/class/tty/%s/type", platform_state().diagnosis_roots.sys,
                  name);
    long type = 0;
    // The driver reports type 0 for a port where it found no UART; a type file that is missing or
    // unreadable counts the same.
    return read_number(path, type) && type != 0;
}

bool starts_with(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Each element is a whole fixed-size name, so the pointers qsort passes point at its first
// character. The order is by bytes: ttyUSB10 comes before ttyUSB2.
int compare_names(const void* a, const void* b) {
    return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

// The entries of a directory that pass keep, as full paths, in name order.
int list_directory(const char* dir, bool (*keep)(const char*),
                   char (*names)[SERIAL_DEVICE_NAME_SIZE], int max) {
    // A directory that cannot be opened counts as empty; /dev/serial/by-id, for one, is absent
    // when no such device is plugged in.
    DIR* d = opendir(dir);
    if (!d) {
        return 0;
    }
    int n = 0;
    while (const dirent* e = readdir(d)) {
        // A name cut short would name another device, or none.
        if (n < max && e->d_name[0] != '.' && keep(e->d_name) &&
            std::snprintf(names[n], SERIAL_DEVICE_NAME_SIZE, "%s/%s", dir, e->d_name) <
                SERIAL_DEVICE_NAME_SIZE) {
            // Only a name that fitted advances n; a cut one stays in the slot until the next entry
            // overwrites it. Once max is reached further entries are dropped, so the names kept
            // are the first ones readdir gave, sorted afterwards.
            ++n;
        }
    }
    closedir(d);
    std::qsort(names, size_t(n), SERIAL_DEVICE_NAME_SIZE, compare_names);
    return n;
}

// The device a name leads to after its links; empty when it leads nowhere.
void real_name(const char* name, char* out) {
    char* real = realpath(name, nullptr);
    std::snprintf(out, SERIAL_DEVICE_NAME_SIZE, "%s", real ? real : "");
    std::free(real);
}

bool any_name(const char*) {
    return true;
}

// The UART check applies to ttyS alone, since the USB nodes appear only with their device.
bool plain_serial_name(const char* name) {
    return starts_with(name, "ttyUSB") || starts_with(name, "ttyACM") ||
           (starts_with(name, "ttyS") && has_uart(name));
}

} // namespace

void describe_open_failure(const char* name, int error, char* out, int size) {
    if (size <= 0) {
        return;
    }
    out[0] = 0;
    TransportKind kind = transport_kind(name);
    if (kind == TRANSPORT_SERIAL) {
        describe_serial(name, error, out, size);
    } else {
        describe_socket(kind, error, out, size);
    }
}

void describe_com_open_failure(u8 com, const char* name, int error, char* out, int size) {
    // For "COM1 (/dev/ttyUSB0): " used is 21, so the reason starts at out + 21, over the
    // terminator, with size - 21 bytes left. A prefix that fills the buffer stays cut, without a
    // reason.
    const int used = std::snprintf(out, size_t(size), "COM%d (%s): ", com, name);
    if (used < 0 || used >= size) {
        return;
    }
    describe_open_failure(name, error, out + used, size - used);
}

// Both lookups leave out this process, so a port that only this program has locked gives 0.
int port_lock_holder(const char* device) {
    int pid = flock_holder(device);
    return pid ? pid : serial_lock_file_holder(device);
}

void describe_shared_port(u8 com, const char* device, char* out, int size) {
    out[0] = 0;
    int holder = port_lock_holder(device);
    if (holder == 0) {
        // Tried second because it walks the descriptors of every process it may look at; it finds
        // programs that opened the device without locking it.
        holder = serial_device_user(device);
    }
    append_text(out, size, "COM%d (%s) ", com, device);
    if (holder != 0) {
        append_text(out, size, "%s", "is ");
        describe_holder(holder, out, size);
        return;
    }
    append_text(out, size, "%s",
                "may be held by another program, or the other computer does not run ZOLT Link.");
}

// The names come in two sorted runs, by-id links first and then the plain devices no link leads
// to. With a link to /dev/ttyUSB0 present, /dev/ttyUSB0 is left out and /dev/ttyUSB1 is still
// added.
int find_serial_devices(char (*names)[SERIAL_DEVICE_NAME_SIZE], int max) {
    char dir[PATH_MAX];
    std::snprintf(dir, sizeof dir, "%s/serial/by-id", platform_state().diagnosis_roots.dev);
    int n = list_directory(dir, any_name, names, max);
    char by_id_targets[SERIAL_DEVICES_MAX][SERIAL_DEVICE_NAME_SIZE];
    // The caller's max may exceed the rows of by_id_targets, so only the first 32 links are
    // resolved.
    int by_id = std::min(n, SERIAL_DEVICES_MAX);
    for (int i = 0; i < by_id; ++i) {
        real_name(names[i], by_id_targets[i]);
    }
    char plain[SERIAL_DEVICES_MAX][SERIAL_DEVICE_NAME_SIZE];
    int m = list_directory(platform_state().diagnosis_roots.dev, plain_serial_name, plain,
                           SERIAL_DEVICES_MAX);
    for (int j = 0; j < m && n < max; ++j) {
        char real[SERIAL_DEVICE_NAME_SIZE];
        real_name(plain[j], real);
        bool named = false;
        for (int i = 0; i < by_id && !named; ++i) {
            // An empty target means the name could not be resolved; without the real[0] test two
            // such names would pass for the same device and one would vanish from the list.
            named = real[0] && std::strcmp(real, by_id_targets[i]) == 0;
        }
        if (!named) {
            std::memcpy(names[n++], plain[j], SERIAL_DEVICE_NAME_SIZE);
        }
    }
    return n;
}

bool port_exists(const char* name) {
    struct stat st {};
    switch (transport_kind(name)) {
    case TRANSPORT_SERIAL:
        return stat(name, &st) == 0;
    case TRANSPORT_UNIX:
        // The path follows the first colon: "unix:/tmp/a" gives "/tmp/a". An ordinary file there
        // does not count.
        return stat(std::strchr(name, ':') + 1, &st) == 0 && S_ISSOCK(st.st_mode);
    default:
        return true;
    }
}

bool describe_port_state(const char* name, char* out, int size) {
    // The buffer must hold at least one byte, as this is written before any check of size.
    out[0] = 0;
    TransportKind kind = transport_kind(name);
    if (kind == TRANSPORT_TCP || kind == TRANSPORT_RFC2217) {
        append_text(out, size, "%s", "a network port, tried when it is used");
        return true;
    }
    if (kind == TRANSPORT_TCP_LISTEN) {
        append_text(out, size, "%s",
                    transport_listens_openly(name)
                        ? "listens for a peer, reachable from other computers"
                        : "listens for a peer on this computer");
        return true;
    }
    struct stat st {};
    if (kind == TRANSPORT_UNIX) {
        const char* path = std::strchr(name, ':') + 1;
        bool present = stat(path, &st) == 0 && S_ISSOCK(st.st_mode);
        append_text(out, size, "%s", present ? "a socket, present" : "no socket there yet");
        return present;
    }
    // The checks from here run from the most basic to the most specific, and the first that fails
    // gives the text: missing, wrong kind of file, no access, held by another program.
    if (stat(name, &st) != 0) {
        append_text(out, size, "%s", "missing");
        return false;
    }
    if (!S_ISCHR(st.st_mode)) {
        append_text(out, size, "%s", "not a terminal");
        return false;
    }
    if (access(name, R_OK | W_OK) != 0) {
        describe_permission(name, out, size);
        return false;
    }
    if (int holder = port_lock_holder(name); holder != 0) {
        describe_holder(holder, out, size);
        return false;
    }
    append_text(out, size, "%s", "present");
    return true;
}
