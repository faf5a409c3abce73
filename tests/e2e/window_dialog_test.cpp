// The window against a second computer over the virtual cable: the link
// kept alive while the Replace question or the About box waits, and files
// dropped from a file manager sent to the other computer.
#include "window_rig.h"

#include "files/files_state.h"
#include "link/engine.h"
#include "link/link_state.h"
#include "panes/pane.h"
#include "panes/panes_state.h"
#include "panes/status_line.h"
#include "platform/text.h"
#include "shell/about_qt.h"
#include "shell/main_window_qt.h"
#include "shell/replace_qt.h"
#include "shell/shell.h"
#include "shell/startup_qt.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

bool listed_both() {
    return link_state().connected && shell_state().remote_list_state == 1 &&
           !link_state().busy_depth;
}

struct OpenDialog {
    const char* name;
    // Runs the dialog modally until it is closed; its answer.
    std::function<int()> run;
    // The button that closes it after 30 s, and the answer that gives.
    const char* button;
    int answer;
};

const OpenDialog DIALOGS[] = {
    {"Replace",
     [] {
         return int(show_replace(shell_state().main_window, {"SAME.TXT", false, {}, {}}));
     },
     "&Yes", 'Y'},
    {"About",
     [] {
         show_about();
         return 0;
     },
     "OK", 0},
};

void PrintTo(const OpenDialog& dialog, std::ostream* out) {
    *out << dialog.name;
}

// The dialog, and whether this computer leads the link and sends the
// keep-alives itself (true) or answers the other computer's (false).
class DialogOpen : public Window,
                   public testing::WithParamInterface<std::tuple<OpenDialog, bool>> {};

TEST_P(DialogOpen, KeepsTheLinkUpForThirtySeconds) {
    const OpenDialog& dialog = std::get<0>(GetParam());
    const bool leading = std::get<1>(GetParam());
    // Pane 1 opens at the other computer's own directory over the classic
    // link; with real names it starts at the drive list.
    ASSERT_TRUE(start_other("--classic serve"));
    ASSERT_TRUE(start_program());
    // The greater id leads.
    const u16 id = leading ? 0xFFFF : 0x0000;
    link_state().hello[6] = u8(id);
    link_state().hello[7] = u8(id >> 8);
    bool asked = false, lost = false, leader = false, connected_after = false;
    int answer = -1;
    std::string listed_after;
    std::vector<std::string> other_lines;
    const bool finished = run_until(
        [&] {
            if (!listed_both()) {
                return false;
            }
            if (asked) {
                // The link still carries requests: pane 1 lists again.
                if (list_pane(1) == 0) {
                    return false;
                }
                connected_after = link_state().connected;
                listed_after = names(1);
                // What the other computer said up to now, before the goodbye.
                for (std::string line; process_next_line(other, line, 200, Stream::err);) {
                    other_lines.push_back(line);
                }
                return true;
            }
            leader = link_state().is_leader;
            const char* button = dialog.button;
            QTimer::singleShot(30000, [button] {
                QWidget* open = QApplication::activeModalWidget();
                for (QPushButton* b : open->findChildren<QPushButton*>()) {
                    if (b->text() == button) {
                        QTest::mouseClick(b, Qt::LeftButton);
                    }
                }
            });
            answer = dialog.run();
            asked = true;
            return false;
        },
        120, [&] { lost = lost || !link_state().connected; });
    EXPECT_TRUE(finished) << status_line().text;
    EXPECT_EQ(leader, leading);
    EXPECT_EQ(answer, dialog.answer);
    EXPECT_FALSE(lost);
    EXPECT_TRUE(connected_after);
    EXPECT_NE(listed_after.find("other.txt"), std::string::npos) << listed_after;
    // Neither side lost the connection: the other computer's status lines.
    EXPECT_FALSE(other_lines.empty());
    for (const std::string& line : other_lines) {
        EXPECT_EQ(line.find("lost"), std::string::npos) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Window, DialogOpen,
                         testing::Combine(testing::ValuesIn(DIALOGS), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<OpenDialog, bool>>& p) {
                             return std::string(std::get<0>(p.param).name) +
                                    (std::get<1>(p.param) ? "Leading" : "Following");
                         });

TEST_F(Window, FilesDroppedFromTwoDirectoriesGoToTheOtherComputer) {
    std::filesystem::create_directories(here + "/a");
    std::filesystem::create_directories(here + "/b");
    write_file(here + "/a/one.txt", 3000, '1');
    write_file(here + "/a/two.txt", 5000, '2');
    write_file(here + "/b/three.txt", 7000, '3');
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(here + "/a/one.txt")),
                   QUrl::fromLocalFile(QString::fromStdString(here + "/b/three.txt")),
                   QUrl::fromLocalFile(QString::fromStdString(here + "/a/two.txt"))});
    // Pane 1 opens at the other computer's own directory over the classic
    // link; with real names it starts at the drive list.
    ASSERT_TRUE(start_other("--classic serve"));
    ASSERT_TRUE(start_program());
    bool dropped = false;
    std::string report;
    const bool finished = run_until(
        [&] {
            if (!dropped) {
                if (!listed_both()) {
                    return false;
                }
                // Pane 1 at the root of the other computer's drive C:.
                if (std::string(panes_state().panes[1].path) != "C:\\") {
                    copy_bounded(panes_state().panes[1].path, "C:\\", 260);
                    list_pane(1);
                    return false;
                }
                // Anywhere on the window: the files go into pane 1's directory.
                const QPoint at(shell_state().main_window->width() / 4,
                                shell_state().main_window->height() / 2);
                QDragEnterEvent enter(at, Qt::CopyAction, &files, Qt::LeftButton, {});
                QApplication::sendEvent(shell_state().main_window, &enter);
                QDropEvent drop(at, Qt::CopyAction, &files, Qt::LeftButton, {});
                QApplication::sendEvent(shell_state().main_window, &drop);
                dropped = drop.isAccepted();
                return !dropped;
            }
            if (files_state().copying || std::string(status_line().text).rfind("Ready: ", 0) != 0) {
                return false;
            }
            report = status_line().text;
            return true;
        },
        120, [] {});
    EXPECT_TRUE(finished) << status_line().text;
    EXPECT_EQ(report.rfind("Ready: 3 items, ", 0), 0u) << report;
    for (const char* name : {"a/one.txt", "a/two.txt", "b/three.txt"}) {
        const std::string file = std::filesystem::path(name).filename();
        EXPECT_TRUE(contents(there + "/" + file) == contents(here + "/" + name)) << name;
    }
}

} // namespace
