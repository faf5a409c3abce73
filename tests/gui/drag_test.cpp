// Dragging the selection of one list onto the other with the mouse: which
// presses become drags, the selection they leave, the cursor shown, and
// the command a drop posts.
#include "window_fixture.h"

#include "link/engine.h"
#include "link/link_state.h"
#include "panes/drag.h"
#include "panes/file_list_qt.h"
#include "panes/pane.h"
#include "panes/panes_state.h"
#include "panes/window_hooks.h"
#include "platform/hooks.h"
#include "platform/text.h"
#include "shell/main_window_qt.h"
#include "shell/shell.h"

#include <QCursor>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QTest>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Commands in the order they were posted. It stands outside the fixture because the hook that
// fills it is a lambda without captures.
std::vector<u16> posted;

// Gives a pane made-up contents without reading a disk. Rows follow the order of the names, so in
// the left pane row 0 is ".." and row 3 is "C.TXT". The list is filled last, since it shows what
// the entries hold by then.
void fill_pane(int pane, const char* path, std::initializer_list<const char*> names) {
    copy_bounded(panes_state().panes[pane].path, path, 260);
    panes_state().panes[pane].count = 0;
    for (const char* name : names) {
        FileEntry& e = panes_state().panes[pane].entries[panes_state().panes[pane].count++];
        // Entries are reused, so whatever a former listing left in the other fields is cleared.
        e = {};
        copy_bounded(e.name, name, sizeof e.name);
    }
    fill_list_box(pane);
}

// Has to differ from both cursor constants, as cursor_shown() returns all three through one int.
enum : int { NO_OVERRIDE = -1 };

// The hot spot of the cursor shown over the program: the drag cursor has
// it at the arrow's tip, the no-drop cursor in its centre.
int cursor_shown() {
    const QCursor* c = QGuiApplication::overrideCursor();
    if (!c) {
        return NO_OVERRIDE;
    }
    // Only the two drag cursors are told apart. Any other override with its hot spot away from the
    // corner would count as no-drop.
    return c->hotSpot() == QPoint(0, 0) ? CURSOR_DRAG : CURSOR_NO_DROP;
}

class Drag : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        start();
        fill_pane(0, "C:\\LEFT", {"..", "A.TXT", "B.TXT", "C.TXT", "D.TXT", "SUB"});
        fill_pane(1, "C:\\RIGHT", {"..", "E.TXT", "F.TXT"});
        link_state().connected = 1;
        posted.clear();
        // Takes the place of the real posting, so that a drop is recorded and no copy is started.
        panes_state().window_hooks.post_command = [](u16 command) { posted.push_back(command); };
    }
    void TearDown() override {
        link_state().connected = 0;
        WindowTest::TearDown();
    }

    // The centre of a row in the coordinates of the list's viewport, which in_window() then turns
    // into those of the main window.
    static QPoint row(int pane, int r) {
        return panes_state()
            .file_lists[pane]
            ->visualRect(panes_state().file_lists[pane]->items->index(r))
            .center();
    }
    // Sets the selection through the model, without mouse or keyboard, and leaves the current
    // entry where it was. The test of Shift clicks has to set that separately.
    static void select(int pane, std::initializer_list<int> rows) {
        QItemSelectionModel* s = panes_state().file_lists[pane]->selectionModel();
        s->clearSelection();
        for (int r : rows) {
            s->select(panes_state().file_lists[pane]->items->index(r), QItemSelectionModel::Select);
        }
    }
    // Goes through the rows from the top, so the result is in ascending order however the entries
    // were selected.
    static std::vector<int> selected(int pane) {
        std::vector<int> rows;
        for (int r = 0; r < panes_state().panes[pane].count; ++r) {
            if (panes_state().file_lists[pane]->selectionModel()->isSelected(
                    panes_state().file_lists[pane]->items->index(r))) {
                rows.push_back(r);
            }
        }
        return rows;
    }

    // The mouse through the main window, as the desktop delivers it: the
    // list that took the press sees the moves and the release.
    static QPoint in_window(int pane, QPoint p) {
        return panes_state().file_lists[pane]->viewport()->mapTo(shell_state().main_window, p);
    }
    // The events go to the native window's handle, not to the list, so that Qt itself decides
    // which widget gets them and keeps the mouse with the one pressed.
    static void press(int pane, QPoint p, Qt::KeyboardModifiers keys = {}) {
        QTest::mousePress(shell_state().main_window->windowHandle(), Qt::LeftButton, keys,
                          in_window(pane, p));
    }
    // The pane only tells whose coordinates p is in. During a drag from pane 0, move(1, ...) still
    // reaches the list of pane 0.
    static void move(int pane, QPoint p) {
        QTest::mouseMove(shell_state().main_window->windowHandle(), in_window(pane, p));
    }
    static void release(int pane, QPoint p) {
        QTest::mouseRelease(shell_state().main_window->windowHandle(), Qt::LeftButton, {},
                            in_window(pane, p));
    }
};

TEST_F(Drag, APressOnAnUnselectedEntrySelectsItAtOnce) {
    select(0, {1});
    press(0, row(0, 3));
    EXPECT_EQ(selected(0), std::vector<int>{3});
    EXPECT_EQ(panes_state().file_lists[0]->currentIndex().row(), 3);
    release(0, row(0, 3));
    EXPECT_EQ(selected(0), std::vector<int>{3});
    EXPECT_TRUE(posted.empty());
}

// The press may be the start of a drag of all three entries, so it must not reduce them. Only a
// release without a drag shows that it was a click, and then the entry under the pointer alone
// stays selected.
TEST_F(Drag, APressOnASelectedEntryKeepsTheSelectionUntilARelease) {
    select(0, {1, 2, 3});
    press(0, row(0, 2));
    EXPECT_EQ(selected(0), (std::vector<int>{1, 2, 3}));
    release(0, row(0, 2));
    EXPECT_EQ(selected(0), std::vector<int>{2});
}

// Each direction is measured on its own: 4 across and 4 down add up to 8, and are more than 5 in a
// straight line, yet start no drag.
TEST_F(Drag, MovesBelowFivePixelsKeepAClick) {
    select(0, {1, 2, 3});
    press(0, row(0, 2));
    move(0, row(0, 2) + QPoint(4, 4));
    EXPECT_EQ(cursor_shown(), NO_OVERRIDE);
    move(0, row(0, 2) + QPoint(-4, -4));
    EXPECT_EQ(cursor_shown(), NO_OVERRIDE);
    release(0, row(0, 2) + QPoint(-4, -4));
    EXPECT_EQ(selected(0), std::vector<int>{2});
}

// Five pixels in one direction are enough, whichever sign they have. Dropping on the list the drag
// came from posts nothing and, unlike a click, keeps all the selected entries.
TEST_F(Drag, FivePixelsEitherWayDragWithinTheListToNoEffect) {
    for (QPoint step : {QPoint(5, 0), QPoint(0, 5), QPoint(-5, 0), QPoint(0, -5)}) {
        // Gives each step a number of its own in the trace: 50, 5, -50 and -5.
        SCOPED_TRACE(step.x() * 10 + step.y());
        select(0, {1, 2, 3});
        press(0, row(0, 2));
        move(0, row(0, 2) + step);
        EXPECT_EQ(cursor_shown(), CURSOR_NO_DROP);
        release(0, row(0, 2) + step);
        EXPECT_EQ(cursor_shown(), NO_OVERRIDE);
        EXPECT_EQ(selected(0), (std::vector<int>{1, 2, 3}));
        EXPECT_TRUE(posted.empty());
    }
}

// The command tells the direction: 101 from the left list to the right, 102 the other way. The
// cursor changes only over the list that can take the drop, and the drop posts exactly one
// command.
TEST_F(Drag, ADropOnTheOtherListPostsItsCommand) {
    const struct {
        int from;
        u16 command;
    } cases[] = {{0, 101}, {1, 102}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        posted.clear();
        // The other pane: 0 gives 1 and 1 gives 0.
        const int to = 1 - c.from;
        select(c.from, {1, 2});
        press(c.from, row(c.from, 1));
        move(c.from, row(c.from, 1) + QPoint(0, 6));
        EXPECT_EQ(cursor_shown(), CURSOR_NO_DROP);
        // Over the other list: its row under the pointer does not matter.
        move(to, row(to, 2));
        EXPECT_EQ(cursor_shown(), CURSOR_DRAG);
        release(to, row(to, 2));
        EXPECT_EQ(cursor_shown(), NO_OVERRIDE);
        EXPECT_EQ(posted, std::vector<u16>{c.command});
        EXPECT_EQ(selected(c.from), (std::vector<int>{1, 2}));
    }
}

// The drag itself still starts, as the no-drop cursor shows, but the other list does not take it.
TEST_F(Drag, WithoutAConnectionNoDropIsTaken) {
    link_state().connected = 0;
    select(0, {1, 2});
    press(0, row(0, 1));
    move(1, row(1, 1));
    EXPECT_EQ(cursor_shown(), CURSOR_NO_DROP);
    release(1, row(1, 1));
    EXPECT_EQ(cursor_shown(), NO_OVERRIDE);
    EXPECT_TRUE(posted.empty());
}

TEST_F(Drag, ReleasedElsewhereTheDragEndsWithoutACommand) {
    select(0, {1, 2});
    press(0, row(0, 1));
    move(0, row(0, 1) + QPoint(0, 8));
    // A point of the client area that lies in neither list. The events are sent directly because
    // move() and release() take positions within a list.
    const QPoint header =
        shell_state().main_window->client->mapTo(shell_state().main_window, QPoint(10, 35));
    QTest::mouseMove(shell_state().main_window->windowHandle(), header);
    EXPECT_EQ(cursor_shown(), CURSOR_NO_DROP);
    QTest::mouseRelease(shell_state().main_window->windowHandle(), Qt::LeftButton, {}, header);
    EXPECT_EQ(cursor_shown(), NO_OVERRIDE);
    EXPECT_TRUE(posted.empty());
}

TEST_F(Drag, AnotherWindowTakingOverEndsTheDrag) {
    select(0, {1, 2});
    press(0, row(0, 1));
    move(0, row(0, 1) + QPoint(0, 8));
    ASSERT_EQ(cursor_shown(), CURSOR_NO_DROP);
    QWidget other;
    ASSERT_TRUE(activate(&other));
    // A drag_pane of -1 means that no drag is under way. The override cursor has to go with it, or
    // it would stay over the whole program.
    EXPECT_EQ(panes_state().drag_pane, -1);
    EXPECT_EQ(cursor_shown(), NO_OVERRIDE);
    // Back in the main window, the late release over the other list must not complete the drag
    // that was given up.
    ASSERT_TRUE(activate(shell_state().main_window));
    release(1, row(1, 1));
    EXPECT_TRUE(posted.empty());
}

TEST_F(Drag, ShiftAndControlClicksAreTheListsOwn) {
    select(0, {1});
    panes_state().file_lists[0]->setCurrentIndex(panes_state().file_lists[0]->items->index(1));
    // Making row 1 current gives the Shift click its starting point, but may change the selection
    // as well, so that is set once more. Shift on row 3 then selects 1 to 3, and Control on row 2
    // takes 2 out again, leaving 1 and 3.
    select(0, {1});
    press(0, row(0, 3), Qt::ShiftModifier);
    release(0, row(0, 3));
    EXPECT_EQ(selected(0), (std::vector<int>{1, 2, 3}));
    press(0, row(0, 2), Qt::ControlModifier);
    release(0, row(0, 2));
    EXPECT_EQ(selected(0), (std::vector<int>{1, 3}));
    // No drag starts from them.
    press(0, row(0, 4), Qt::ControlModifier);
    move(1, row(1, 1));
    release(1, row(1, 1));
    EXPECT_EQ(cursor_shown(), NO_OVERRIDE);
    EXPECT_TRUE(posted.empty());
}

// The positions are worked out while the table is built, before pane 1 becomes a drive list. The
// last row thus relies on row 1 having the same place in both listings. It also has to stay last,
// since the drives are not replaced by files again.
TEST_F(Drag, NoDragStartsFromTheParentADriveTheEmptySpaceOrWhileBusy) {
    const struct {
        const char* what;
        int pane;
        QPoint at;
        u8 busy;
    } cases[] = {
        {"the parent entry", 0, row(0, 0), 0},
        {"below the last entry", 0, row(0, 5) + QPoint(0, 3 * (row(0, 1).y() - row(0, 0).y())), 0},
        {"a listing runs", 0, row(0, 2), 1},
        {"a drive", 1, row(1, 1), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.pane == 1) {
            // The empty path makes the pane a list of drives, whose entries cannot be dragged.
            fill_pane(1, "", {"A:", "C:"});
        }
        link_state().busy_depth = c.busy;
        press(c.pane, c.at);
        // Checked straight after the press: it must not even prepare a drag, whatever the moves
        // that follow.
        EXPECT_EQ(panes_state().drag_pane, -1);
        move(1 - c.pane, row(1 - c.pane, 1));
        release(1 - c.pane, row(1 - c.pane, 1));
        link_state().busy_depth = 0;
        EXPECT_EQ(cursor_shown(), NO_OVERRIDE);
        EXPECT_TRUE(posted.empty());
    }
}

} // namespace
