// This computer's window against a second computer running zoltlink-cli
// over the virtual cable: connecting, listing the other computer's
// directory, sending the selection with F5, and serving the other
// computer's own copy.
#include "window_rig.h"

#include "files/files_state.h"
#include "link/engine.h"
#include "link/link_state.h"
#include "panes/file_list_qt.h"
#include "panes/pane.h"
#include "panes/panes_state.h"
#include "panes/status_line.h"
#include "shell/shell.h"
#include "shell/startup_qt.h"

#include <QItemSelectionModel>
#include <QTest>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>

namespace {

TEST_F(Window, ConnectsListsTheOtherComputerAndSendsTheSelectionWithF5) {
    // Pane 1 opens at the other computer's own directory over the classic
    // link; with real names it starts at the drive list.
    ASSERT_TRUE(start_other("--classic serve"));
    ASSERT_TRUE(start_program());
    std::string connected_text, opened_listing, progress_seen, ready_line;
    const bool finished = run_until(
        [&] {
            if (!connected_and_listed(connected_text)) {
                return false;
            }
            // Pane 1 shows the directory the other computer was started in.
            opened_listing = std::string(panes_state().panes[1].path) + " " + names(1);
            // F5 in the left list sends its selection: send.bin, below "..".
            panes_state().file_lists[0]->setFocus();
            panes_state().file_lists[0]->selectionModel()->select(
                panes_state().file_lists[0]->model()->index(1, 0),
                QItemSelectionModel::ClearAndSelect);
            QTest::keyClick(panes_state().file_lists[0], Qt::Key_F5);
            ready_line = status_line().text;
            return true;
        },
        120,
        [&] {
            if (files_state().copying && status_line().progress[0] && progress_seen.empty()) {
                progress_seen = status_line().progress;
            }
        });
    EXPECT_TRUE(finished) << status_line().text;
    EXPECT_EQ(connected_text.rfind("Connected to ", 0), 0u) << connected_text;
    EXPECT_NE(connected_text.find(" baud on COM1 (/"), std::string::npos) << connected_text;
    EXPECT_EQ(opened_listing, "C:\\ .. sub back.bin other.txt ");
    EXPECT_EQ(progress_seen.rfind("send.bin:  ", 0), 0u) << progress_seen;
    EXPECT_EQ(ready_line.rfind("Ready: 1 item, 29.2 KB in ", 0), 0u) << ready_line;
    EXPECT_TRUE(contents(there + "/send.bin") == contents(here + "/send.bin"));
}

TEST_F(Window, AReceivedDirectoryTakesTheTimeThePaneShowed) {
    // The protocol carries no directory time: the pane's listing is what there is.
    const timespec shown[2] = {{1'400'000'000, 0}, {1'400'000'000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (there + "/sub").c_str(), shown, 0), 0);
    // Pane 1 opens at the other computer's own directory over the classic
    // link; with real names it starts at the drive list.
    ASSERT_TRUE(start_other("--classic serve"));
    ASSERT_TRUE(start_program());
    i16 outcome = -1;
    std::string listing;
    const bool finished = run_until(
        [&] {
            if (!link_state().connected || shell_state().remote_list_state != 1) {
                return false;
            }
            listing = names(1);
            const u16 sub = 1;
            outcome = copy_indexes(1, &sub, 1);
            return true;
        },
        120, [] {});
    EXPECT_TRUE(finished) << status_line().text;
    ASSERT_EQ(listing, ".. sub back.bin other.txt ");
    EXPECT_EQ(outcome, 0) << status_line().text;
    struct stat made {};
    ASSERT_EQ(stat((here + "/sub").c_str(), &made), 0);
    EXPECT_EQ(made.st_mtime, 1'400'000'000);
}

TEST_F(Window, ShowsTheOtherComputersCopyAndListsWhatItWroteHere) {
    ASSERT_TRUE(start_program());
    ASSERT_TRUE(start_other("send back.bin '" + dos_path(here) + "'"));
    std::string served_seen, ready_line;
    const bool finished = run_until(
        [&] {
            if (status_line().progress[0] && served_seen.empty()) {
                served_seen = status_line().progress;
            }
            std::string line;
            while (process_next_line(other, line, 10, Stream::err)) {
                if (line.rfind("Ready: ", 0) == 0) {
                    ready_line = line;
                }
            }
            // Once the other computer has been quiet a second, pane 0 is
            // listed again with what it wrote, and its progress line goes.
            return !ready_line.empty() && names(0).find("back.bin") != std::string::npos;
        },
        120, [] {});
    EXPECT_TRUE(finished) << status_line().text << " / " << other.err_text;
    EXPECT_EQ(served_seen.rfind("The other computer is copying back.bin:  ", 0), 0u) << served_seen;
    EXPECT_EQ(ready_line.rfind("Ready: 1 item, 19.5 KB in ", 0), 0u) << ready_line;
    EXPECT_STREQ(status_line().progress, "");
    EXPECT_TRUE(contents(here + "/back.bin") == contents(there + "/back.bin"));
}

} // namespace
