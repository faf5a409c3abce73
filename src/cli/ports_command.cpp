// zoltlink-cli ports: what COM1 to COM4 name and whether each can be
// opened, then the serial devices that no COM port names yet.
#include "cli/ports_command.h"

#include "cli/front.h"
#include "link/ports.h"
#include "platform/port_diagnosis.h"

#include <cstdio>
#include <sys/stat.h>

namespace {

constexpr int STATE_SIZE = 512;

// Compares device numbers rather than names. stat follows symbolic links, so a link and the node
// it points to count as one device. A name that is empty or does not exist fails stat and matches
// nothing.
bool same_device(const char* a, const char* b) {
    struct stat first {};
    struct stat second {};
    return stat(a, &first) == 0 && stat(b, &second) == 0 && S_ISCHR(first.st_mode) &&
           S_ISCHR(second.st_mode) && first.st_rdev == second.st_rdev;
}

} // namespace

int ports_command(const CommandLine&) {
    apply_port_option();
    char names[PORT_SLOTS][PORT_NAME_SIZE];
    u8 free_com = 0; // the first COM port that names nothing usable
    for (u8 n = 1; n <= PORT_SLOTS; ++n) {
        char* name = names[n - 1];
        // This text is printed as it stands when com_port_name finds no name, since
        // describe_port_state is then not called.
        char state[STATE_SIZE] = "names nothing";
        bool usable = false;
        if (com_port_name(n, name, PORT_NAME_SIZE)) {
            usable = describe_port_state(name, state, sizeof state);
        } else {
            // The empty name is printed as "-" and fails stat in same_device below, so this slot
            // hides no device from the second list.
            name[0] = 0;
        }
        if (!usable && free_com == 0) {
            free_com = n;
        }
        std::printf("COM%d  %-24s  %s\n", n, name[0] ? name : "-", state);
    }
    char found[SERIAL_DEVICES_MAX][SERIAL_DEVICE_NAME_SIZE];
    int count = find_serial_devices(found, SERIAL_DEVICES_MAX);
    bool heading = false;
    for (int i = 0; i < count; ++i) {
        bool mapped = false;
        for (u8 n = 0; n < PORT_SLOTS && !mapped; ++n) {
            mapped = same_device(found[i], names[n]);
        }
        if (mapped) {
            continue;
        }
        if (!heading) {
            std::printf("\nSerial devices that no COM port names:\n");
            heading = true;
        }
        char state[STATE_SIZE];
        describe_port_state(found[i], state, sizeof state);
        std::printf("  %-24s  %s\n", found[i], state);
        // With COM1 and COM3 usable, free_com is 2 and COM2 is suggested. When every port is
        // usable it is still 0, and the last port is suggested instead.
        std::printf("    to use it, put in the section \"Ports\" of ZOLTLINK.INI: COM%d=%s\n",
                    free_com ? free_com : PORT_SLOTS, found[i]);
    }
    if (!heading) {
        std::printf("\nNo serial device of this computer is left without a COM port.\n");
    }
    std::fflush(stdout);
    return 0;
}
