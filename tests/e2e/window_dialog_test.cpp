// The window against a second computer over the virtual cable: the link
// kept alive while the Replace question waits, and files dropped from a
// file manager sent to the other computer.
#include "window_rig.h"

#include "files/replace_qt.h"
#include "link/engine.h"
#include "panes/pane.h"
#include "platform/run_state.h"
#include "platform/status.h"
#include "platform/text.h"
#include "shell/main_window_qt.h"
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
#include <string>

namespace {

bool listed_both() {
    return connected && remote_list_state == 1 && !busy_depth;
}

// true: this computer leads the link and sends the keep-alives itself;
// false: it answers the other computer's.
class ReplaceQuestion : public Window, public testing::WithParamInterface<bool> {};

TEST_P(ReplaceQuestion, KeepsTheLinkUpForThirtySeconds) {
    ASSERT_TRUE(start_other("serve"));
    ASSERT_TRUE(start_program());
    // The greater id leads.
    const u16 id = GetParam() ? 0xFFFF : 0x0000;
    hello[6] = u8(id);
    hello[7] = u8(id >> 8);
    bool asked = false, lost = false, leader = false;
    u8 answer = 0;
    const bool finished = run_until(
        [&] {
            if (!listed_both()) {
                return false;
            }
            if (asked) {
                // The link still carries requests: pane 1 lists again.
                return list_pane(1) != 0;
            }
            leader = is_leader;
            QTimer::singleShot(30000, [] {
                QWidget* dialog = QApplication::activeModalWidget();
                for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
                    if (b->text() == "&Yes") {
                        QTest::mouseClick(b, Qt::LeftButton);
                    }
                }
            });
            answer = show_replace(main_window, "SAME.TXT");
            asked = true;
            return false;
        },
        120, [&] { lost = lost || !connected; });
    EXPECT_TRUE(finished) << status_text;
    EXPECT_EQ(leader, GetParam());
    EXPECT_EQ(answer, 'Y');
    EXPECT_FALSE(lost);
    std::string line;
    while (process_next_line(other, line, 0, Stream::err)) {
        EXPECT_EQ(line.find("lost"), std::string::npos) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Window, ReplaceQuestion, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& p) {
                             return p.param ? "Leading" : "Following";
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
    ASSERT_TRUE(start_other("serve"));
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
                if (std::string(panes[1].path) != "C:\\") {
                    copy_bounded(panes[1].path, "C:\\", 260);
                    list_pane(1);
                    return false;
                }
                // Anywhere on the window: the files go into pane 1's directory.
                const QPoint at(main_window->width() / 4, main_window->height() / 2);
                QDragEnterEvent enter(at, Qt::CopyAction, &files, Qt::LeftButton, {});
                QApplication::sendEvent(main_window, &enter);
                QDropEvent drop(at, Qt::CopyAction, &files, Qt::LeftButton, {});
                QApplication::sendEvent(main_window, &drop);
                dropped = drop.isAccepted();
                return !dropped;
            }
            if (copying || std::string(status_text).rfind("Ready: ", 0) != 0) {
                return false;
            }
            report = status_text;
            return true;
        },
        120, [] {});
    EXPECT_TRUE(finished) << status_text;
    EXPECT_EQ(report.rfind("Ready: 3 items, ", 0), 0u) << report;
    for (const char* name : {"a/one.txt", "a/two.txt", "b/three.txt"}) {
        const std::string file = std::filesystem::path(name).filename();
        EXPECT_TRUE(contents(there + "/" + file) == contents(here + "/" + name)) << name;
    }
}

} // namespace
