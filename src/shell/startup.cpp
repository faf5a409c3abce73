#include "shell/startup.h"

#include "files/service.h"
#include "link/engine.h"
#include "link/frames.h"
#include "link/ports.h"
#include "panes/pane.h"
#include "platform/dosfs.h"
#include "platform/ini.h"
#include "platform/status.h"
#include "shell/commands.h"
#include "shell/shell.h"

#include <cstdlib>
#include <string>

namespace {

bool ended = false;
// What start-up tells of the drives, shown once the window is up: the
// settings left out, then the read-only drives writable through another,
// then what each drive gives the other computer.
std::string drive_notice;

void note_for_drives(const char* text) {
    drive_notice += drive_notice.empty() ? text : std::string("  ") + text;
}

} // namespace

bool prepare_program() {
    if (!allocate_panes()) {
        return false;
    }
    crc32_init();
    start_file_service();
    install_window_events();
    ended = false;
    return true;
}

void read_settings() {
    settings_remove_leftovers();
    drive_notice.clear();
    dos_load_drives(note_for_drives);
    char* left = panes[0].path;
    get_setting("Directory", left);
    if (!directory_exists(left)) {
        dos_current_directory(left);
    }
    char port[260];
    get_setting("Port", port);
    // As atoi: white space, a sign, digits; no digits read as 0 (Automatic).
    port_choice = static_cast<u8>(std::strtol(port, nullptr, 10));
}

void start_link() {
    link_open(port_choice);
    check_port_menu();
    show_port_status("No serial port can be opened. Choose one in Options.");
    dos_report_overlaps(note_for_drives);
    // A drive left out or writable where it should not be stays in view;
    // else what is shared is a message, but no port's failure gives way
    // to it: without a port nothing reaches the drives.
    const bool needs_attention = !drive_notice.empty();
    dos_report_shares(note_for_drives);
    if (needs_attention) {
        show_notice(drive_notice.c_str());
    } else if (port_count > 0 && !drive_notice.empty()) {
        set_status_text(drive_notice.c_str());
    }
}

void end_program() {
    if (ended) {
        return;
    }
    ended = true;
    say_goodbye();
    close_ports();
}
