// The keys and double clicks of the file lists, Tab between them, and the
// accelerators that reach the commands before a list sees their keys.
#include "window_fixture.h"

#include "files/files_state.h"
#include "link/engine.h"
#include "link/link_state.h"
#include "panes/file_list_qt.h"
#include "panes/layout.h"
#include "panes/pane.h"
#include "panes/panes_state.h"
#include "panes/status_line.h"
#include "shell/main_window_qt.h"
#include "shell/shell.h"

#include <QTest>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The pane's entries in list order with single spaces between them, such as ".. docs b.txt", so
// one comparison checks both content and order.
std::string names(int pane) {
    std::string all;
    for (int i = 0; i < panes_state().panes[pane].count; ++i) {
        all += (i ? " " : "") + std::string(panes_state().panes[pane].entries[i].name);
    }
    return all;
}

class Keys : public WindowTest {
  protected:
    // The tree and the Directory setting must exist before start(), which opens pane 0 there. The
    // first listing is then "..", docs and b.txt in rows 0 to 2.
    void SetUp() override {
        WindowTest::SetUp();
        make_dir("docs/deep");
        make_file("docs/a.txt");
        make_file("b.txt");
        write_setting("Directory", dos_path().c_str());
        start();
    }
    // Returns only after settle(), so a caller can read the new path and entries at once.
    void press(int pane, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(panes_state().file_lists[pane], key, modifiers);
        settle();
    }
    // Clicks the middle of a row, counted from the top of an unscrolled list: row 2 is hit at two
    // and a half row heights. The viewport gets the click because a Qt scroll area takes its mouse
    // events there.
    void double_click_row(int pane, int row) {
        const int height = panes_state().text_height + 2;
        QTest::mouseDClick(panes_state().file_lists[pane]->viewport(), Qt::LeftButton, {},
                           QPoint(10, row * height + height / 2));
        settle();
    }
};

TEST_F(Keys, EnterOpensDirectoriesAndTheParentButNotFiles) {
    ASSERT_EQ(panes_state().panes[0].path, dos_path());
    ASSERT_EQ(names(0), ".. docs b.txt");
    // Each step goes on from the caret and directory the one before left. Down reaches docs and
    // Return opens it; End then stands on a.txt, where Return changes nothing, so Up lands on
    // deep. There the only entry is "..", and Return leads back to docs.
    const struct {
        std::vector<Qt::Key> keys;
        std::string path;
        const char* names;
    } steps[] = {
        {{Qt::Key_Down, Qt::Key_Return}, "docs", ".. deep a.txt"},
        {{Qt::Key_End, Qt::Key_Return}, "docs", ".. deep a.txt"},
        {{Qt::Key_Up, Qt::Key_Return}, "docs/deep", ".."},
        {{Qt::Key_Return}, "docs", ".. deep a.txt"},
        {{Qt::Key_Home, Qt::Key_Return}, "", ".. docs b.txt"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.path);
        for (Qt::Key k : s.keys) {
            press(0, k);
        }
        EXPECT_EQ(panes_state().panes[0].path, dos_path(s.path));
        EXPECT_EQ(names(0), s.names);
    }
}

TEST_F(Keys, BackspaceGoesUpToTheDrivesAndDriveEntriesOpenTheirRoot) {
    // dir is two levels below the root: /tmp/zg...
    press(0, Qt::Key_Backspace);
    EXPECT_STREQ(panes_state().panes[0].path, "C:\\tmp");
    press(0, Qt::Key_Backspace);
    EXPECT_STREQ(panes_state().panes[0].path, "C:\\");
    // Above a drive's root comes the drive list, which has an empty path.
    press(0, Qt::Key_Backspace);
    EXPECT_STREQ(panes_state().panes[0].path, "");
    ASSERT_GE(panes_state().panes[0].count, 1);
    EXPECT_STREQ(panes_state().panes[0].entries[0].name, "C:\\");
    const std::string drives = names(0);
    press(0, Qt::Key_Backspace); // nothing above the drive list
    EXPECT_STREQ(panes_state().panes[0].path, "");
    EXPECT_EQ(names(0), drives);
    press(0, Qt::Key_Return); // the caret is on the first drive
    EXPECT_STREQ(panes_state().panes[0].path, "C:\\");
}

TEST_F(Keys, DoubleClickOpensDirectoriesOnly) {
    // The file comes first, while row 2 is still b.txt; after docs opens, the rows belong to
    // another listing.
    double_click_row(0, 2); // b.txt
    EXPECT_EQ(panes_state().panes[0].path, dos_path());
    double_click_row(0, 1); // docs
    EXPECT_EQ(panes_state().panes[0].path, dos_path("docs"));
    double_click_row(0, 0); // ..
    EXPECT_EQ(panes_state().panes[0].path, dos_path());
}

TEST_F(Keys, ListKeysAreRefusedWhileBusyButEscAndTabWork) {
    const struct {
        u8 busy;
        // Each row sets one flag only, so either must be enough to block the list by itself.
        u8 copy;
    } guards[] = {{1, 0}, {0, 1}};
    for (const auto& g : guards) {
        link_state().busy_depth = g.busy;
        files_state().copying = g.copy;
        press(0, Qt::Key_Down);
        press(0, Qt::Key_Return);
        press(0, Qt::Key_Backspace);
        // Row 1 is docs, which would open if the click were not refused, so the unchanged path
        // proves something.
        double_click_row(0, 1);
        EXPECT_EQ(panes_state().panes[0].path, dos_path());
        // Cleared in each round so that the 1 read below comes from this Escape and not from the
        // round before.
        link_state().stop_requested = 0;
        press(0, Qt::Key_Escape);
        EXPECT_EQ(link_state().stop_requested, 1);
        press(0, Qt::Key_Tab);
        EXPECT_TRUE(panes_state().file_lists[1]->hasFocus());
        // The second Tab brings the focus back to list 0, where the next round begins.
        press(1, Qt::Key_Tab);
        EXPECT_TRUE(panes_state().file_lists[0]->hasFocus());
    }
    link_state().busy_depth = 0;
    files_state().copying = 0;
}

TEST_F(Keys, TabAndShiftTabMoveBetweenTheLists) {
    ASSERT_TRUE(panes_state().file_lists[0]->hasFocus());
    // With two lists both directions lead to the other one, hence 1 - from. The focus runs 0, 1,
    // 0, 1, 0, so each press starts on the list that has it.
    const struct {
        int from;
        Qt::KeyboardModifiers modifiers;
    } presses[] = {{0, {}}, {1, {}}, {0, Qt::ShiftModifier}, {1, Qt::ShiftModifier}};
    for (const auto& p : presses) {
        press(p.from, Qt::Key_Tab, p.modifiers);
        EXPECT_TRUE(panes_state().file_lists[1 - p.from]->hasFocus()) << p.from;
    }
}

TEST_F(Keys, ActivatingTheWindowFocusesTheLeftList) {
    // The focus is moved to the right list first, because Qt by itself would give a reactivated
    // window its last focus back; only a deliberate move ends on the left.
    press(0, Qt::Key_Tab);
    ASSERT_TRUE(panes_state().file_lists[1]->hasFocus());
    QWidget other;
    ASSERT_TRUE(activate(&other));
    ASSERT_TRUE(activate(shell_state().main_window));
    EXPECT_TRUE(panes_state().file_lists[0]->hasFocus());
}

TEST_F(Keys, AcceleratorsReachTheCommandsFromTheFocusedList) {
    // Made after the first listing, so c.txt can appear only if Ctrl+R reads the directory again.
    make_file("c.txt");
    press(0, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(names(0), ".. docs b.txt c.txt");

    press(0, Qt::Key_F5);
    EXPECT_STREQ(status_line().text, "There is no connection.");

    // Ctrl+Left is command 121, never the list's own movement.
    link_state().connected = 1;
    // Pane 1's path is set by hand, with no listing behind it; Ctrl+Left takes pane 0 to that
    // path, from the test directory into docs.
    std::strcpy(panes_state().panes[1].path, dos_path("docs").c_str());
    press(0, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(panes_state().panes[0].path, dos_path("docs"));
    EXPECT_EQ(names(0), ".. deep a.txt");
    link_state().connected = 0;
}

} // namespace
