// Files dropped from a file manager onto the main window: which drags are
// taken, and the drops that are refused with the reason in the status line.
#include "window_fixture.h"

#include "files/files_state.h"
#include "link/engine.h"
#include "link/link_state.h"
#include "panes/pane.h"
#include "panes/panes_state.h"
#include "panes/status_line.h"
#include "platform/text.h"
#include "shell/main_window_qt.h"
#include "shell/shell.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <string>

namespace {

// One real file lies in the test directory and its URL fills data, the drag that the tests expect
// the window to take.
class Drop : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        make_file("one.txt");
        start();
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir + "/one.txt"))});
    }
    void TearDown() override {
        // The link state outlives a single test, so a connection a test switched on is cleared
        // before the window goes.
        link_state().connected = 0;
        WindowTest::TearDown();
    }
    // A drag into the middle of the window and the drop there; whether the
    // window took the drop.
    bool drop(const QMimeData& what) {
        const QPoint middle(shell_state().main_window->width() / 2,
                            shell_state().main_window->height() / 2);
        // The events go straight to the window, with no desktop drag behind them; the enter event
        // comes first, as in a real drag.
        QDragEnterEvent enter(middle, Qt::CopyAction, &what, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(shell_state().main_window, &enter);
        QDropEvent e(middle, Qt::CopyAction, &what, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(shell_state().main_window, &e);
        settle();
        // Qt creates a drop event ignored, so true here means that a handler accepted it.
        return e.isAccepted();
    }
    // Sends the enter event alone, so asking whether a drag is welcome never drops anything.
    bool taken_over(const QMimeData& what) {
        QDragEnterEvent e(QPoint(10, 10), Qt::CopyAction, &what, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(shell_state().main_window, &e);
        return e.isAccepted();
    }
    QMimeData data;
};

TEST_F(Drop, OnlyDragsOfLocalFilesAreTaken) {
    EXPECT_TRUE(taken_over(data));
    QMimeData web;
    web.setUrls({QUrl("https://example.com/a.txt")});
    EXPECT_FALSE(taken_over(web));
    // A file's name as plain text carries no URL, so it is no file drag even though one.txt
    // exists.
    QMimeData text;
    text.setText("one.txt");
    EXPECT_FALSE(taken_over(text));
}

TEST_F(Drop, RefusedWithTheReasonOrSilentlyWhileBusy) {
    // The first two rows differ in link and path and expect a message; the last two have both and
    // are stopped by busy or copy alone.
    const struct {
        const char* what;
        u8 link, copy, busy;
        const char* right;
        const char* status; // nullptr: unchanged
    } cases[] = {
        {"no connection", 0, 0, 0, "C:\\", "There is no connection."},
        {"the drive list on the right", 1, 0, 0, "", "First open a directory on both sides."},
        {"a listing runs", 1, 0, 1, "C:\\", nullptr},
        {"a copy runs", 1, 1, 1, "C:\\", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        link_state().connected = c.link;
        files_state().copying = c.copy;
        link_state().busy_depth = c.busy;
        copy_bounded(panes_state().panes[1].path, c.right, 260);
        // A known text makes silence visible: if the drop writes nothing, "Before." is still
        // there.
        set_status_text("Before.");
        // The window accepts even a drop it refuses to act on; the refusal shows only in the
        // status line and the unchanged counters.
        EXPECT_TRUE(drop(data));
        EXPECT_STREQ(status_line().text, c.status ? c.status : "Before.");
        EXPECT_EQ(files_state().copying, c.copy);
        EXPECT_EQ(link_state().busy_depth, c.busy);
        files_state().copying = 0;
        link_state().busy_depth = 0;
    }
}

} // namespace
