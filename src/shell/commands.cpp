/*
 * Carries out the window's commands, list keys and close requests on the panes, the ports and the
 * link. Commands meet in dispatch_command, where a stop passes at any time and the rest are
 * dropped while an operation runs. Connecting, disconnecting and picking a port all go through
 * choose_port, which ends the present link, reopens the ports and starts looking again. The list
 * handlers make the same busy test before opening an entry, and accept_close puts the close off
 * until the operation has ended.
 */
#include "shell/commands.h"

#include "files/operation.h"
#include "files/service.h"
#include "files/words.h"
#include "link/engine.h"
#include "link/link_state.h"
#include "link/ports.h"
#include "panes/pane.h"
#include "panes/panes_state.h"
#include "panes/status_line.h"
#include "panes/window_hooks.h"
#include "platform/ini.h"
#include "platform/port_diagnosis.h"
#include "shell/shell.h"
#include "toolbar/toolbar.h"

#include <cstdio>

namespace {

// Long waits dispatch window events, so a command can arrive while an operation is still on the
// stack. This test keeps a second one from starting inside it.
bool busy() {
    return link_state().busy_depth != 0 || copy_running();
}

// choose_port ends the connection but also opens the ports again, so they are closed after it. The
// flag then keeps the idle step from reopening them.
void disconnect() {
    choose_port(link_state().port_choice);
    close_ports();
    set_user_disconnected(true);
    set_status_text("Disconnected. Click Connect to look for the other computer again.");
    update_toolbar_buttons();
}

} // namespace

void dispatch_command(u16 command) {
    if (command == CMD_STOP) {
        request_stop();
        return;
    }
    if (busy()) {
        return;
    }
    if (command >= CMD_PORT_AUTOMATIC && command <= CMD_PORT_LAST) {
        // The distance from CMD_PORT_AUTOMATIC is the choice: 0 is automatic, 3 is COM3.
        choose_port(static_cast<u8>(command - CMD_PORT_AUTOMATIC));
        return;
    }
    switch (command) {
    case CMD_SEND:
        copy_selection(0);
        break;
    case CMD_RECEIVE:
        copy_selection(1);
        break;
    case CMD_REFRESH:
        list_pane(0);
        list_pane(1);
        break;
    case CMD_EXIT:
        panes_state().window_hooks.post_close();
        break;
    case CMD_ABOUT:
        panes_state().window_hooks.show_about();
        break;
    case CMD_MANUAL:
        panes_state().window_hooks.open_manual();
        break;
    case CMD_COPY:
        // Copies out of the pane with the focus; an answer other than 1 counts as pane 0.
        copy_selection(panes_state().window_hooks.focused_pane() == 1 ? 1 : 0);
        break;
    case CMD_CONNECT:
        set_user_disconnected(false);
        choose_port(link_state().port_choice);
        break;
    case CMD_DISCONNECT:
        disconnect();
        break;
    case CMD_SAME_ON_OTHER:
        same_directory(1);
        break;
    case CMD_SAME_ON_THIS:
        same_directory(0);
        break;
    default:
        break;
    }
}

void choose_port(u8 choice) {
    if (busy()) {
        return;
    }
    set_port_choice(choice);
    if (link_state().connected) {
        // Treated as a lost connection: pane 1 empties and looking starts again.
        say_goodbye();
        connection_lost();
    }
    // The goodbye goes out on the old ports, so they close only after it.
    close_ports();
    open_ports(link_state().port_choice);
    start_looking();
    check_port_menu();
    show_port_status("This serial port cannot be opened.");
    // Last, so that a notice that it cannot be saved stays in view.
    char text[8];
    std::snprintf(text, sizeof text, "%d", choice);
    if (put_setting("Port", text)) {
        show_notice(settings_unsaved_text());
    }
}

void check_port_menu() {
    // Each of the five items is set or cleared, so the old mark goes as the new one comes.
    for (u16 i = 0; i <= 4; ++i) {
        panes_state().window_hooks.check_menu_item(static_cast<u16>(CMD_PORT_AUTOMATIC + i),
                                                   i == link_state().port_choice);
    }
}

void port_menu_text(u8 n, char* out, int size) {
    char name[PORT_NAME_SIZE];
    if (!com_port_name(n, name, sizeof name)) {
        std::snprintf(out, size_t(size), "COM&%d", n);
        return;
    }
    std::snprintf(out, size_t(size), "COM&%d\t%s%s", n, name,
                  port_exists(name) ? "" : " (missing)");
}

int list_key(int pane, u16 key) {
    switch (key) {
    case VK_BACK:
        // An empty path has no parent to open; pane 1 has one once the link is down.
        if (!busy() && panes_state().panes[pane].path[0]) {
            open_entry_name(pane, "..");
        }
        return KEY_HANDLED;
    case VK_TAB:
        panes_state().window_hooks.focus_list(1 - pane);
        return KEY_HANDLED;
    case VK_RETURN:
        if (!busy()) {
            open_caret_entry(pane);
        }
        return KEY_HANDLED;
    case VK_ESCAPE:
        request_stop();
        return KEY_HANDLED;
    default:
        return KEY_DEFAULT;
    }
}

void list_notify(int pane, u16 notification) {
    if (notification == LBN_DBLCLK && !busy()) {
        open_caret_entry(pane);
    }
}

bool accept_close() {
    if (busy()) {
        // Destroying the window now would leave the operation lower on the
        // stack working on destroyed windows: stop it and close afterwards.
        request_final_stop();
        // run_main_loop turns this into a new close request once no copy is running.
        shell_state().close_pending = 1;
        return false;
    }
    // The settings keep the DOS view's path, which every mode can open.
    if (put_setting("Directory", panes_state().panes[0].dos_path)) {
        show_notice(settings_unsaved_text());
    }
    return true;
}
