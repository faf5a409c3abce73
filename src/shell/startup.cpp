#include "shell/startup.h"

#include "files/service.h"
#include "link/engine.h"
#include "link/frames.h"
#include "link/link_state.h"
#include "link/ports.h"
#include "panes/pane.h"
#include "panes/panes_state.h"
#include "panes/status_line.h"
#include "platform/dosfs.h"
#include "platform/ini.h"
#include "shell/commands.h"
#include "shell/shell.h"

#include <cstdlib>
#include <string>

namespace {

// What start-up tells of the drives, shown once the window is up: the
// settings left out, then the read-only drives writable through another,
// then what each drive gives the other computer.
void note_for_drives(const char* text) {
    shell_state().drive_notice +=
        shell_state().drive_notice.empty() ? text : std::string("  ") + text;
}

} // namespace

bool prepare_program() {
    if (!allocate_panes()) {
        return false;
    }
    start_file_service();
    install_window_events();
    shell_state().ended = false;
    return true;
}

void read_settings() {
    settings_remove_leftovers();
    shell_state().drive_notice.clear();
    dos_load_drives(note_for_drives);
    char* left = panes_state().panes[0].dos_path;
    get_setting("Directory", left);
    if (!directory_exists(left)) {
        dos_current_directory(left);
    }
    char port[260];
    get_setting("Port", port);
    // As atoi: white space, a sign, digits; no digits read as 0 (Automatic).
    set_port_choice(static_cast<u8>(std::strtol(port, nullptr, 10)));
}

void start_link() {
    link_open(link_state().port_choice);
    check_port_menu();
    show_port_status("No serial port can be opened. Choose one in Options.");
    const std::string& notice = shell_state().drive_notice;
    dos_report_overlaps(note_for_drives);
    // A drive left out or writable where it should not be stays in view;
    // else what is shared is a message, but no port's failure gives way
    // to it: without a port nothing reaches the drives.
    const bool needs_attention = !notice.empty();
    dos_report_shares(note_for_drives);
    if (needs_attention) {
        show_notice(notice.c_str());
    } else if (link_state().port_count > 0 && !notice.empty()) {
        set_status_text(notice.c_str());
    }
}

void end_program() {
    if (shell_state().ended) {
        return;
    }
    shell_state().ended = true;
    say_goodbye();
    close_ports();
}
