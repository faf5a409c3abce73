// The window's answers to what the core reports: a lost link takes the
// other computer's list away unless a copy waits for the link to return,
// and the end of a copy lists both panes again and closes a window whose
// close waited for it.
#include "window_fixture.h"

#include "files/files_state.h"
#include "files/operation.h"
#include "link/engine.h"
#include "link/link_state.h"
#include "link/protocol.h"
#include "panes/file_list_qt.h"
#include "panes/pane.h"
#include "panes/panes_state.h"
#include "panes/status_line.h"
#include "shell/main_window_qt.h"
#include "shell/shell.h"

#include <cstring>

namespace {

using CoreEvents = WindowTest;

bool pane_shows(int pane, const char* name) {
    for (int i = 0; i < panes_state().panes[pane].count; ++i) {
        if (std::strcmp(panes_state().panes[pane].entries[i].name, name) == 0) {
            return true;
        }
    }
    return false;
}

TEST_F(CoreEvents, ALostLinkTakesTheOtherListAwayUnlessACopyWaits) {
    start();
    for (u8 copy : {0, 1}) {
        SCOPED_TRACE(copy ? "a copy waits" : "no copy");
        link_state().connected = 1;
        files_state().copying = copy;
        panes_state().panes[1].count = 3;
        panes_state().file_lists[1]->items->reset_items(3);
        shell_state().remote_list_state = LIST_DONE;
        connection_lost();
        EXPECT_EQ(panes_state().panes[1].count, copy ? 3 : 0);
        EXPECT_EQ(panes_state().file_lists[1]->items->rowCount({}), copy ? 3 : 0);
        // Once connected again, pane 1 is listed afresh.
        EXPECT_EQ(shell_state().remote_list_state, LIST_BUSY);
        files_state().copying = 0;
    }
}

TEST_F(CoreEvents, TheEndOfACopyListsThisComputersPaneAgain) {
    make_file("OLD.TXT");
    write_setting("Directory", dos_path().c_str());
    start();
    ASSERT_TRUE(pane_shows(0, "OLD.TXT"));
    make_file("NEW.TXT");
    // As a copy leaves the state when it ends.
    files_state().copying = 1;
    link_state().busy_depth = 1;
    show_copy_end(report_copy_end(0, 1, 0));
    EXPECT_TRUE(pane_shows(0, "NEW.TXT"));
    EXPECT_EQ(panes_state().file_lists[0]->items->rowCount({}), panes_state().panes[0].count);
    EXPECT_EQ(std::strncmp(status_line().text, "Ready: 1 item", 13), 0) << status_line().text;
}

TEST_F(CoreEvents, AWindowWhoseCloseWaitedClosesWhenTheCopyEnds) {
    start();
    files_state().copying = 1;
    link_state().busy_depth = 1;
    shell_state().main_window->close();
    settle();
    ASSERT_FALSE(shell_state().window_destroyed);
    ASSERT_EQ(shell_state().close_pending, 1);
    show_copy_end(report_copy_end(-ERR_STOPPED, 0, 0));
    settle();
    EXPECT_TRUE(shell_state().window_destroyed);
    shell_state().close_pending = 0;
    link_state().stop_is_final = 0;
}

} // namespace
