// The toolbar in the main window: every pixel of every button raised,
// pushed in and disabled, presses with the mouse, and the tooltip's place,
// colour and hiding.
#include "window_fixture.h"

#include "files/files_state.h"
#include "link/engine.h"
#include "panes/paint_qt.h"
#include "panes/pane.h"
#include "panes/panes_state.h"
#include "shell/about_qt.h"
#include "shell/main_window_qt.h"
#include "shell/shell.h"
#include "toolbar/toolbar.h"
#include "toolbar/toolbar_qt.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <string>
#include <vector>

#include "link/link_state.h"
#include "panes/window_hooks.h"
#include "platform/hooks.h"
#include "platform/text.h"
#include "res/tool16.xpm"
#include "res/tool256.xpm"
#include "res/toolgray.xpm"

namespace {

// Commands the toolbar posts, in order. The fixture empties it at the start of each test, and a
// loop that posts more than once must clear it itself.
std::vector<u16> posted;

// Sets the program's state directly, ticks the toolbar by hand, and compares grabbed images with a
// second model of the drawing in expected(). The window is started first and the command hook
// replaced afterwards, so commands from clicks land in posted instead of being carried out.
class ToolbarWindow : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        start();
        toolbar_tick();
        posted.clear();
        panes_state().window_hooks.post_command = [](u16 command) { posted.push_back(command); };
        // The strip is picked by the display depth, since the colours are compared exactly and the
        // two strips are separate pictures.
        normal = QImage(full_colour_strip(display_depth()) ? tool256_xpm : tool16_xpm);
        grey = QImage(toolgray_xpm);
    }
    void TearDown() override {
        // set_state only pretends there is a link, so the flag is taken back before the base class
        // tears down.
        link_state().connected = 0;
        WindowTest::TearDown();
    }
    // Falls on pixel 8, 8 of the raised picture, which begins 4 right and 3 down: 12 - 4 and 11 -
    // 3. A few pixels either way are still on the button.
    static QPoint centre(int i) {
        const Rect r = button_rect(i);
        return {r.left + 12, r.top + 11};
    }
    // Writes the three flags directly and then ticks, because button_enabled is read right
    // afterwards. Pane 1 gets the same path on every call, so that the calls differ by their
    // arguments alone.
    static void set_state(u8 copy, u8 busy, u8 link) {
        files_state().copying = copy;
        link_state().busy_depth = busy;
        link_state().connected = link;
        copy_bounded(panes_state().panes[1].path, "C:\\", 260);
        toolbar_tick();
    }

    // The colour pixel x, y of button i must have.
    QColor expected(int i, int x, int y, bool pushed) const {
        const Rect r = button_rect(i);
        // R and B lie one past the last pixel, so the frame is at R - 1 and B - 1. The cases below
        // run from the outside inwards and the first match wins, so their order is part of the
        // model.
        const int L = r.left, T = r.top, R = r.right, B = r.bottom;
        const bool side = x == L || x == R - 1;
        const bool end = y == T || y == B - 1;
        // The four corner pixels keep the face colour, which makes the frame look rounded.
        if (side && end) {
            return system_color(COLOR_BTNFACE);
        }
        if (side || end) {
            return system_color(COLOR_WINDOWFRAME);
        }
        const int p = pushed ? 1 : 0;
        // A pushed picture moves one pixel right and down. At x = L + 4 a raised button shows
        // picture column 0, while a pushed one gives ix = -1 and falls through to the button's
        // surface.
        const int ix = x - (L + 4 + p), iy = y - (T + 3 + p);
        if (ix >= 0 && ix < 16 && iy >= 0 && iy < 16) {
            const QImage& strip = toolbar_state().button_enabled[i] ? normal : grey;
            const QRgb c = strip.pixel(16 * tool_buttons[i].image + ix, iy);
            // Magenta is the transparent colour: such a pixel is not returned but takes whatever
            // the edge and face rules below give it.
            if (c != qRgb(255, 0, 255)) {
                return QColor(c);
            }
        }
        // Pushed in, the button has a single line of shadow inside the frame at the top and left,
        // and no highlight or lower edge.
        if (pushed) {
            return system_color(y == T + 1 || x == L + 1 ? COLOR_BTNSHADOW : COLOR_BTNFACE);
        }
        // Tested before the shadow, because they overlap: pixel R - 3, T + 1 meets both conditions
        // and must be highlight, while R - 2, T + 1 is already shadow. The shadow is two pixels
        // thick, at R - 3 and R - 2.
        if ((y == T + 1 && x < R - 2) || (x == L + 1 && y < B - 2)) {
            return system_color(COLOR_BTNHIGHLIGHT);
        }
        if (y >= B - 3 || x >= R - 3) {
            return system_color(COLOR_BTNSHADOW);
        }
        return system_color(COLOR_BTNFACE);
    }

    // Counts the pixels of button i that differ from what they must be.
    int wrong_pixels(const QImage& shot, int i, bool pushed) const {
        const Rect r = button_rect(i);
        int wrong = 0;
        for (int y = r.top; y < r.bottom; ++y) {
            for (int x = r.left; x < r.right; ++x) {
                // Adds 1 for each mismatch. The shot must be a grab of the whole toolbar, since
                // button_rect's coordinates index it directly.
                wrong += QColor(shot.pixel(x, y)).rgb() != expected(i, x, y, pushed).rgb();
            }
        }
        return wrong;
    }

    // Strips of 16 by 16 pictures side by side. A button finds its picture through
    // tool_buttons[i].image, not through its own index; image 2 starts at column 32.
    QImage normal, grey;
};

TEST_F(ToolbarWindow, SitsAtTheTopOfTheClientAreaAcrossItsWidth) {
    EXPECT_EQ(toolbar_state().toolbar_window->parentWidget(), shell_state().main_window->client);
    EXPECT_EQ(toolbar_state().toolbar_window->geometry(),
              QRect(0, 0, shell_state().main_window->client->width(), 29));
    const QImage shot = toolbar_state().toolbar_window->grab().toImage();
    EXPECT_EQ(shot.pixel(shot.width() - 1, 28), system_color(COLOR_WINDOWFRAME).rgb());
    EXPECT_EQ(shot.pixel(shot.width() - 1, 27), system_color(COLOR_BTNFACE).rgb());
    EXPECT_EQ(shot.pixel(250, 10), system_color(COLOR_BTNFACE).rgb());
}

TEST_F(ToolbarWindow, EveryButtonIsDrawnAsItsStateSays) {
    // Character i of enabled belongs to button i. Connected and idle, "011101111" leaves buttons 0
    // and 4 disabled; button 8 stays enabled in all four states.
    const struct {
        const char* what;
        u8 copy, busy, link;
        const char* enabled;
    } states[] = {
        {"not connected", 0, 0, 0, "110001001"},
        {"connected", 0, 0, 1, "011101111"},
        {"a listing waits", 0, 1, 1, "000000001"},
        {"a copy", 1, 1, 1, "000010001"},
    };
    for (const auto& s : states) {
        SCOPED_TRACE(s.what);
        set_state(s.copy, s.busy, s.link);
        const QImage shot = toolbar_state().toolbar_window->grab().toImage();
        for (int i = 0; i < TOOL_BUTTONS; ++i) {
            // expected() picks the normal or grey strip by this same flag, so the pixel count
            // shows only that drawing and flag agree. This line ties the flag to the state.
            EXPECT_EQ(toolbar_state().button_enabled[i], s.enabled[i] == '1') << i;
            EXPECT_EQ(wrong_pixels(shot, i, false), 0) << i;
        }
    }
}

TEST_F(ToolbarWindow, MagentaInThePicturesIsTransparent) {
    // Every picture leaves some of the button face showing through.
    for (int i = 0; i < TOOL_BUTTONS; ++i) {
        int transparent = 0;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                transparent += normal.pixel(16 * tool_buttons[i].image + x, y) == qRgb(255, 0, 255);
            }
        }
        EXPECT_GT(transparent, 16) << i;
    }
    const QImage shot = toolbar_state().toolbar_window->grab().toImage();
    // The top left pixel of the Connect picture is magenta in the strip.
    EXPECT_EQ(shot.pixel(button_rect(0).left + 4, 6), system_color(COLOR_BTNFACE).rgb());
}

TEST_F(ToolbarWindow, APressedButtonIsPushedInWhileThePointerIsOnIt) {
    // Connected and idle enables the most buttons of the states tested above, all but 0 and 4,
    // which the loop skips.
    set_state(0, 0, 1);
    for (int i = 0; i < TOOL_BUTTONS; ++i) {
        if (!toolbar_state().button_enabled[i]) {
            continue;
        }
        SCOPED_TRACE(i);
        QTest::mousePress(toolbar_state().toolbar_window, Qt::LeftButton, {}, centre(i));
        EXPECT_EQ(wrong_pixels(toolbar_state().toolbar_window->grab().toImage(), i, true), 0);
        // Off the button it is raised again; released there it sends nothing.
        QTest::mouseMove(toolbar_state().toolbar_window, QPoint(250, 10));
        EXPECT_EQ(wrong_pixels(toolbar_state().toolbar_window->grab().toImage(), i, false), 0);
        QTest::mouseRelease(toolbar_state().toolbar_window, Qt::LeftButton, {}, QPoint(250, 10));
        EXPECT_TRUE(posted.empty());
    }
}

TEST_F(ToolbarWindow, APressOnADisabledButtonLooksAndSendsNothing) {
    set_state(0, 0, 0);
    // Without a link button 2 is disabled. Were it enabled, the rest of the test would be looking
    // at an ordinary click.
    ASSERT_FALSE(toolbar_state().button_enabled[2]);
    QTest::mousePress(toolbar_state().toolbar_window, Qt::LeftButton, {}, centre(2));
    EXPECT_EQ(wrong_pixels(toolbar_state().toolbar_window->grab().toImage(), 2, false), 0);
    QTest::mouseRelease(toolbar_state().toolbar_window, Qt::LeftButton, {}, centre(2));
    EXPECT_TRUE(posted.empty());
}

TEST_F(ToolbarWindow, ClicksSendTheirCommands) {
    set_state(0, 0, 1);
    // Every case presses button 5, whose command is 103, and releases at the last point moved to.
    // Button 6 is enabled too, yet a release there sends neither button's command. Coming back 4
    // pixels off the centre is still on button 5, so the click counts once.
    const struct {
        const char* what;
        std::vector<QPoint> moves;
        std::vector<u16> posted;
    } cases[] = {
        {"click", {}, {103}},
        {"moved off and released", {centre(6)}, {}},
        {"moved off and back", {centre(6), centre(5) + QPoint(4, 4)}, {103}},
        {"moved into the gap", {QPoint(135, 10)}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        posted.clear();
        QTest::mousePress(toolbar_state().toolbar_window, Qt::LeftButton, {}, centre(5));
        QPoint at = centre(5);
        for (const QPoint& p : c.moves) {
            QTest::mouseMove(toolbar_state().toolbar_window, p);
            at = p;
        }
        QTest::mouseRelease(toolbar_state().toolbar_window, Qt::LeftButton, {}, at);
        EXPECT_EQ(posted, c.posted);
    }
}

TEST_F(ToolbarWindow, ADoubleClickSendsTwice) {
    // Through the window, so that the double click comes as the desktop sends it.
    QTest::mouseDClick(shell_state().main_window->windowHandle(), Qt::LeftButton, {},
                       toolbar_state().toolbar_window->mapTo(shell_state().main_window, centre(8)));
    // Qt delivers the second press as a double-click event, not as a press. The toolbar has to
    // take it as a click of its own, hence the command twice.
    EXPECT_EQ(posted, (std::vector<u16>{106, 106}));
}

TEST_F(ToolbarWindow, AnotherWindowTakingOverEndsAPressWithoutItsCommand) {
    QTest::mousePress(toolbar_state().toolbar_window, Qt::LeftButton, {}, centre(8));
    // Holds the index of the button being pressed, or -1 for none. The later release falls on the
    // same button, so only the reset to -1 keeps it from counting as a click.
    ASSERT_EQ(toolbar_state().pressed_button, 8);
    QWidget other;
    ASSERT_TRUE(activate(&other));
    EXPECT_EQ(toolbar_state().pressed_button, -1);
    EXPECT_EQ(wrong_pixels(toolbar_state().toolbar_window->grab().toImage(), 8, false), 0);
    QTest::mouseRelease(toolbar_state().toolbar_window, Qt::LeftButton, {}, centre(8));
    EXPECT_TRUE(posted.empty());
}

TEST_F(ToolbarWindow, ClicksBetweenAndAfterTheButtonsDoNothing) {
    for (QPoint p : {QPoint(56, 10), QPoint(212, 10), QPoint(245, 10), QPoint(100, 1)}) {
        QTest::mouseClick(toolbar_state().toolbar_window, Qt::LeftButton, {}, p);
    }
    EXPECT_TRUE(posted.empty());
}

// Moves the real pointer and calls toolbar_tick by hand, so that the delay is counted in ticks:
// the tip is absent after four and there after five.
class Tooltip : public ToolbarWindow {
  protected:
    // Rests the pointer on button i for n ticks.
    static void rest_on(int i, int n) {
        QCursor::setPos(toolbar_state().toolbar_window->mapToGlobal(centre(i)));
        for (int t = 0; t < n; ++t) {
            toolbar_tick();
        }
    }
    static QRect screen() { return shell_state().main_window->screen()->geometry(); }
    static QRect toolbar_on_screen() {
        // In screen coordinates, like the tip's geometry. QRect's bottom() is the last row inside:
        // a toolbar 29 high with its top at 100 has its bottom at 128.
        return {toolbar_state().toolbar_window->mapToGlobal(QPoint(0, 0)),
                toolbar_state().toolbar_window->size()};
    }
};

TEST_F(Tooltip, ShownBelowThePointerWithoutTakingTheFocus) {
    QWidget* focus = QApplication::focusWidget();
    // The two calls add up, since the second puts the pointer where it already is: 4 ticks show
    // nothing and the fifth shows the tip.
    rest_on(3, 4);
    EXPECT_FALSE(toolbar_state().tooltip_window->isVisible());
    rest_on(3, 1);
    ASSERT_TRUE(toolbar_state().tooltip_window->isVisible());
    EXPECT_EQ(toolbar_state().tooltip_window->text,
              "Receive the selected files from the other computer");
    const QPoint pointer = QCursor::pos();
    const QFontMetrics metrics(list_font());
    // The lower of two places is taken, so the tip clears both the toolbar and the pointer. For a
    // toolbar at y = 0 and a pointer at y = 14 these are 28 + 2 = 30 and 14 + 18 = 32, and 32
    // wins.
    EXPECT_EQ(toolbar_state().tooltip_window->geometry(),
              QRect(pointer.x(), std::max(toolbar_on_screen().bottom() + 2, pointer.y() + 18),
                    metrics.horizontalAdvance(toolbar_state().tooltip_window->text) + 8,
                    metrics.height() + 4));
    EXPECT_EQ(QApplication::activeWindow(), shell_state().main_window);
    EXPECT_EQ(QApplication::focusWidget(), focus);
}

TEST_F(Tooltip, PaleYellowInsideAOnePixelFrame) {
    rest_on(8, 5);
    ASSERT_TRUE(toolbar_state().tooltip_window->isVisible());
    const QImage tip = toolbar_state().tooltip_window->grab().toImage();
    EXPECT_EQ(tip.pixel(0, 0), system_color(COLOR_WINDOWFRAME).rgb());
    EXPECT_EQ(tip.pixel(tip.width() - 1, tip.height() - 1), system_color(COLOR_WINDOWFRAME).rgb());
    EXPECT_EQ(tip.pixel(1, 1), QColor(255, 255, 225).rgb());
    EXPECT_EQ(tip.pixel(tip.width() - 2, tip.height() - 2), QColor(255, 255, 225).rgb());
    // Counts dark pixels along the middle row, inside the frame and margin, as a sign that text is
    // drawn without depending on the font's shapes.
    int ink = 0;
    for (int x = 4; x < tip.width() - 4; ++x) {
        ink += colour_distance(QColor(tip.pixel(x, tip.height() / 2)), Qt::black) < 200;
    }
    EXPECT_GT(ink, 5);
}

TEST_F(Tooltip, PushedLeftAtTheScreensRightEdge) {
    shell_state().main_window->move(screen().right() - 235, 100);
    settle();
    rest_on(8, 5);
    ASSERT_TRUE(toolbar_state().tooltip_window->isVisible());
    // Makes sure the case arises: placed at the pointer, the tip would pass the edge. right() is
    // the last column on the screen, so right() + 1 is the first one off it.
    ASSERT_GT(QCursor::pos().x() + toolbar_state().tooltip_window->width(), screen().right() + 1);
    EXPECT_EQ(toolbar_state().tooltip_window->geometry().right(), screen().right());
}

TEST_F(Tooltip, AboveTheToolbarAtTheScreensBottom) {
    shell_state().main_window->move(100, 100);
    settle();
    // The first move gives the distance from the window's position to the toolbar's bottom. With
    // the toolbar's bottom at 178 that is 78; on a screen ending at 767 the window goes to 693 and
    // the toolbar ends at 771, four rows off the screen, leaving no room below.
    shell_state().main_window->move(100,
                                    screen().bottom() - (toolbar_on_screen().bottom() - 100) + 4);
    settle();
    rest_on(2, 5);
    ASSERT_TRUE(toolbar_state().tooltip_window->isVisible());
    // The tip's last row is two above the toolbar's first, which leaves one row free between them.
    EXPECT_EQ(toolbar_state().tooltip_window->geometry().bottom(), toolbar_on_screen().top() - 2);
}

TEST_F(Tooltip, HiddenWhenAnotherWindowIsActive) {
    rest_on(5, 5);
    ASSERT_TRUE(toolbar_state().tooltip_window->isVisible());
    QWidget other;
    ASSERT_TRUE(activate(&other));
    toolbar_tick();
    EXPECT_FALSE(toolbar_state().tooltip_window->isVisible());
}

TEST_F(Tooltip, HiddenWhileAModalDialogIsOpen) {
    rest_on(5, 5);
    ASSERT_TRUE(toolbar_state().tooltip_window->isVisible());
    bool hidden = false;
    // Queued before show_about, to run while the dialog is open. It notes the result first and
    // then closes the dialog, so that the test can go on.
    QTimer::singleShot(0, [&] {
        toolbar_tick();
        hidden = !toolbar_state().tooltip_window->isVisible();
        QApplication::activeModalWidget()->close();
    });
    show_about();
    EXPECT_TRUE(hidden);
}

TEST_F(Tooltip, APressHidesItAtOnce) {
    rest_on(5, 5);
    ASSERT_TRUE(toolbar_state().tooltip_window->isVisible());
    QTest::mousePress(toolbar_state().toolbar_window, Qt::LeftButton, {}, centre(5));
    // No tick comes between the press and this check, so the press itself must hide the tip.
    EXPECT_FALSE(toolbar_state().tooltip_window->isVisible());
    QTest::mouseRelease(toolbar_state().toolbar_window, Qt::LeftButton, {}, centre(5));
    // Four times the ticks that normally bring the tip up: after a press it stays away while the
    // pointer rests on the same button.
    rest_on(5, 20);
    EXPECT_FALSE(toolbar_state().tooltip_window->isVisible());
}

} // namespace
