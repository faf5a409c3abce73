// The window's pixels: where the layout puts the headers, lists and status
// area, the columns of a row, the selection colours, the progress bar and
// the title row of a long path.
#include "window_fixture.h"

#include "link/engine.h"
#include "link/link_state.h"
#include "panes/file_list_qt.h"
#include "panes/layout.h"
#include "panes/paint_qt.h"
#include "panes/pane.h"
#include "panes/panes_state.h"
#include "panes/status_line.h"
#include "panes/window_hooks.h"
#include "platform/hooks.h"
#include "platform/platform_state.h"
#include "shell/main_window_qt.h"
#include "shell/shell.h"
#include "toolbar/toolbar.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMenuBar>
#include <QPalette>
#include <QStyle>
#include <QTest>

#include <algorithm>
#include <cstring>

namespace {

// Checks painted pixels of the running window against palette colours and against positions worked
// out again from the shared pane state. A test sets that state directly, through a hook or by a
// click, has the window drawn into an image, then samples it. role() gives the expected colour,
// near() compares single pixels, and ink() finds how far text reaches across a band of rows. The
// size has to be settled before the image is taken, because the expected coordinates are computed
// from the same layout values.
QColor role(QPalette::ColorRole r) {
    return QApplication::palette().color(QPalette::Active, r);
}

// The bound is far tighter than the 90 that ink() uses, so a shade between the two is neither a
// match for the background nor ink.
bool near(QColor a, QColor b) {
    return colour_distance(a, b) < 24;
}

// The columns from x0 to x1 (exclusive) where some pixel of rows y0 to y1
// differs clearly from the background.
struct Ink {
    // Both stay -1 when the band is empty, which is how the tests assert that nothing was drawn.
    // last is the last inked column itself, not one past it.
    int first = -1, last = -1;
};

// Walks the columns from left to right, so first is set once and last moves on with every inked
// column. Gaps between letters do not matter: only the outer ends are kept. An empty range of
// columns or rows gives -1 for both.
Ink ink(const QImage& image, int x0, int x1, int y0, int y1, QColor background) {
    Ink found;
    for (int x = x0; x < x1; ++x) {
        for (int y = y0; y < y1; ++y) {
            if (colour_distance(image.pixelColor(x, y), background) > 90) {
                if (found.first < 0) {
                    found.first = x;
                }
                found.last = x;
                // One inked pixel settles the column.
                break;
            }
        }
    }
    return found;
}

// Packs a date the DOS way: years since 1980 from bit 9 up, the month in bits 5 to 8, the day in
// the low five bits. 31 December 1999 is 19 << 9 | 12 << 5 | 31, or 0x279F. The year must not be
// before 1980, as the subtraction is unsigned.
u16 dos_date(unsigned y, unsigned m, unsigned d) {
    return u16(((y - 1980) << 9) | (m << 5) | d);
}

// Replaces the pane's entries and has its list filled again. count is both the write index and the
// final number of entries, so it must be zero before the loop and complete before the hook runs.
void show_entries(int pane, std::initializer_list<FileEntry> entries) {
    panes_state().panes[pane].count = 0;
    for (const FileEntry& e : entries) {
        panes_state().panes[pane].entries[panes_state().panes[pane].count++] = e;
    }
    panes_state().window_hooks.fill_list(pane);
}

class Paint : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        start();
    }
    // Sizes the client area, not the window: the menu bar's height is added because it takes its
    // share of the main window. A width below the window's minimum would be refused by Qt, and the
    // assertion on the client's width reports that.
    void resize_client(int width, int height) {
        shell_state().main_window->resize(width,
                                          height + shell_state().main_window->menuBar()->height());
        settle();
        ASSERT_EQ(shell_state().main_window->client->width(), width);
    }
    // The narrowest client area the window allows.
    static int minimum_width() { return shell_state().main_window->minimumWidth(); }
};

TEST_F(Paint, LayoutPlacesListsWithFourPixelMargins) {
    // The narrowest client area is even: two lists and 12 pixels of margins.
    const int narrowest = minimum_width();
    // The cases below need an even width here, so that one pixel more makes a width that two equal
    // lists cannot share.
    ASSERT_EQ(narrowest % 2, 0);
    // With a narrowest width of 500 the lists are 244 wide, at 501 still 244, and at 640 they are
    // 314.
    const struct {
        int client_width;
        int list_width;
    } cases[] = {
        {narrowest, (narrowest - 12) / 2},
        {narrowest + 1, (narrowest - 12) / 2},
        {narrowest + 140, (narrowest + 128) / 2},
    };
    const QColor face = role(QPalette::Button);
    const QColor frame = system_color(COLOR_WINDOWFRAME);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.client_width);
        resize_client(c.client_width, 360);
        const QImage image = grab_client();
        const int tb = toolbar_height();
        // Below the toolbar come a margin of 4 and two text rows, each with 4 pixels added to the
        // text height. With a text height of 16 the lists begin 44 pixels below the toolbar.
        const int list_top = tb + 4 + 2 * panes_state().text_height + 8;
        const int status_top = 360 - (panes_state().text_height + 10);
        // Halfway down the lists, clear of their top and bottom borders, so that a sample at the
        // sides meets the side borders alone.
        const int y = (list_top + status_top) / 2;
        for (int pane = 0; pane < 2; ++pane) {
            // With lists of 244 pixels the first covers columns 4 to 247 and the second 252 to
            // 495, which leaves 4 pixels at the right of a client 500 wide.
            const int left = 4 + pane * (c.list_width + 4);
            const int right = left + c.list_width; // exclusive
            // Each edge is pinned by two neighbouring pixels, one outside and one inside, so a
            // shift by a single pixel fails.
            EXPECT_TRUE(near(image.pixelColor(left - 1, y), face)) << pane;
            EXPECT_TRUE(near(image.pixelColor(left, y), frame)) << pane;
            EXPECT_TRUE(near(image.pixelColor(right - 1, y), frame)) << pane;
            EXPECT_TRUE(near(image.pixelColor(right, y), face)) << pane;
            // The list's top border meets the header's shadow line above it.
            EXPECT_TRUE(near(image.pixelColor(left + 10, list_top), frame)) << pane;
            EXPECT_TRUE(near(image.pixelColor(left + 10, list_top - 1), role(QPalette::Dark)));
            // The column row's highlight line, exactly as wide as the list.
            const int column_row = tb + 4 + panes_state().text_height + 4;
            EXPECT_TRUE(near(image.pixelColor(left, column_row), role(QPalette::Light)));
            EXPECT_TRUE(near(image.pixelColor(right - 1, column_row), role(QPalette::Light)));
            EXPECT_TRUE(near(image.pixelColor(right, column_row), face));
            // Four pixels between the list and the status area.
            EXPECT_TRUE(near(image.pixelColor(left + 10, status_top - 5), frame)) << pane;
            EXPECT_TRUE(near(image.pixelColor(left + 10, status_top - 4), face)) << pane;
        }
        // The widget itself must fill the place, not just its painted border. QRect takes a width
        // and a height, hence the subtraction of list_top.
        EXPECT_EQ(panes_state().file_lists[1]->geometry(),
                  QRect(8 + c.list_width, list_top, c.list_width, status_top - 4 - list_top));
        // The status area's highlight line runs the whole width.
        for (int x : {0, c.client_width / 2, c.client_width - 1}) {
            EXPECT_TRUE(near(image.pixelColor(x, status_top), role(QPalette::Light))) << x;
        }
        // At the odd width the spare pixel falls to the right margin, so the last column still has
        // the face colour.
        EXPECT_TRUE(near(image.pixelColor(c.client_width - 1, y), face));
    }
}

TEST_F(Paint, WindowStopsAtItsMinimumSize) {
    // Asks for less than the minimum in both directions, so the window has to stop at its minimum
    // size.
    shell_state().main_window->resize(300, 200);
    settle();
    EXPECT_EQ(shell_state().main_window->size(), shell_state().main_window->minimumSize());
    // 300 pixels high with the frame, the lists being short enough for it.
    EXPECT_EQ(shell_state().main_window->frameGeometry().height(), 300);
    // Shows that the frame really adds height, without which the check of the framed height would
    // say nothing about it.
    EXPECT_GT(shell_state().main_window->frameGeometry().height(),
              shell_state().main_window->height());
    // As wide as two lists whose rows show whole beside a scroll bar.
    const int list_width = whole_row_width() + 2 * panes_state().file_lists[0]->frameWidth() +
                           QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // The 12 pixels are three gaps of 4: left of, between and right of the lists.
    EXPECT_EQ(shell_state().main_window->width(), 2 * list_width + 12);
    EXPECT_EQ(panes_state().status_rect.right, shell_state().main_window->width());
    EXPECT_EQ(panes_state().file_lists[0]->width(), list_width);
}

TEST_F(Paint, TheDefaultSizeIsTheWindowsEditionsWhereTheRowsAllowIt) {
    const QRect frame = shell_state().main_window->frameGeometry();
    // The difference between the two widths is what the frame adds. With 8 pixels of frame, a
    // minimum of 500 gives 508 and the width stays 620, while a minimum of 640 makes it 648.
    EXPECT_EQ(frame.width(),
              std::max(620, frame.width() - shell_state().main_window->width() + minimum_width()));
    EXPECT_EQ(frame.height(), 420);
}

TEST_F(Paint, RowColumnsAreMeasuredFromTheListsRightEdge) {
    const u16 date = dos_date(1999, 12, 31);
    // DOS time: hours from bit 11 up, minutes in bits 5 to 10, seconds halved in the low five
    // bits. This is 23:59:00.
    const u16 time = u16((23 << 11) | (59 << 5));
    // One row for each combination of columns. Entries with 0x10 read <DIR> in the size column,
    // except the drive, which shows nothing there. A zero date leaves the date column empty even
    // where a time is set, as for NODATE.TXT.
    show_entries(0, {
                        {0x10, 0, 0, 0, ".."},
                        {0x10, time, date, 0, "DOCS"},
                        {0x20, time, date, 1536, "README.TXT"},
                        {0x20, time, 0, 5, "NODATE.TXT"},
                        {0x10, 0, 0, 0, "C:\\"},
                    });
    const QFontMetrics metrics(list_font());
    // The same formulas must hold in a wide list and in the narrowest, since the columns keep
    // their distance from the right edge and only the room for names changes.
    const struct { int client_width; } widths[] = {{2 * minimum_width()}, {minimum_width()}};
    for (const auto& w : widths) {
        SCOPED_TRACE(w.client_width);
        resize_client(w.client_width, 400);
        QWidget* viewport = panes_state().file_lists[0]->viewport();
        const QImage image = viewport->grab().toImage();
        const int right = viewport->width();
        const int row = panes_state().text_height + 2;
        const QColor base = role(QPalette::Base);
        // Names must end 4 pixels before the space that the size and date columns take together.
        const int name_clip = right - panes_state().size_date_width - 4;
        const int size_end = right - panes_state().date_width - 8;
        const struct {
            int row;
            const char* size; // nullptr: nothing in the size column
            bool date;
        } rows[] = {
            {0, "<DIR>", false},   {1, "<DIR>", true},  {2, "1.5 KB", true},
            {3, "5 bytes", false}, {4, nullptr, false},
        };
        for (const auto& r : rows) {
            SCOPED_TRACE(r.row);
            // Inside the row's edges, where the focus rectangle of the caret row falls.
            const int y0 = r.row * row + 1;
            const int y1 = y0 + row - 2;
            const Ink name = ink(image, 1, name_clip, y0, y1, base);
            EXPECT_GE(name.first, 4);
            EXPECT_LE(name.first, 6);
            if (r.size) {
                // Sizes are set flush right, so where one starts follows from the width of its
                // text.
                const int size_start = size_end - metrics.horizontalAdvance(r.size);
                const Ink size =
                    ink(image, name_clip, right - panes_state().date_width, y0, y1, base);
                EXPECT_GE(size.first, size_start);
                EXPECT_LE(size.last, size_end);
                // The last glyph's ink may end a little before its advance does, hence the 3
                // pixels of play.
                EXPECT_GE(size.last, size_end - 3);
            } else {
                // Searches the size and date columns together, up to the row's edge: a drive has
                // neither.
                EXPECT_EQ(ink(image, name_clip, right - 1, y0, y1, base).first, -1);
            }
            const Ink date_ink =
                ink(image, right - panes_state().date_width, right - 1, y0, y1, base);
            if (r.date) {
                // Dates are set flush left, with 2 pixels allowed for the space before the first
                // glyph's ink.
                EXPECT_GE(date_ink.first, right - panes_state().date_width);
                EXPECT_LE(date_ink.first, right - panes_state().date_width + 2);
            } else {
                EXPECT_EQ(date_ink.first, -1);
            }
        }
        // A name wider than its column stops at the column's edge.
        const Ink long_name = ink(image, 0, right, 2 * row, 3 * row, base);
        EXPECT_EQ(ink(image, name_clip, size_end - metrics.horizontalAdvance("1.5 KB"), 2 * row,
                      3 * row, base)
                      .first,
                  -1);
        EXPECT_GE(long_name.first, 4);
    }
}

TEST_F(Paint, SelectedRowIsDrawnInTheHighlightColours) {
    show_entries(
        0, {{0x10, 0, 0, 0, "FIRST"}, {0x20, 0, 0, 12, "SECOND.TXT"}, {0x20, 0, 0, 7, "THIRD"}});
    resize_client(minimum_width(), 400);
    QWidget* viewport = panes_state().file_lists[0]->viewport();
    const int row = panes_state().text_height + 2;
    // The middle of the second row: with rows 18 pixels high, y is 27.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(20, row + row / 2));
    settle();
    const QImage image = viewport->grab().toImage();
    const QColor highlight = role(QPalette::Highlight);
    const QColor base = role(QPalette::Base);
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        const QColor background = r == 1 ? highlight : base;
        const QColor text = r == 1 ? role(QPalette::HighlightedText) : role(QPalette::Text);
        // Sampled close to both ends of the row, outside the text, to show that the colour spans
        // the whole row. The zero dates keep the right end empty.
        EXPECT_TRUE(near(image.pixelColor(2, r * row + row / 2), background));
        EXPECT_TRUE(near(image.pixelColor(viewport->width() - 3, r * row + row / 2), background));
        // The text is drawn in the row's text colour.
        int text_pixels = 0;
        // near() passes over the softened edges of glyphs, so only pixels of almost the full text
        // colour count and a few are enough. The first and last line of the row are left out.
        for (int x = 4; x < 60; ++x) {
            for (int y = r * row + 1; y < (r + 1) * row - 1; ++y) {
                text_pixels += near(image.pixelColor(x, y), text);
            }
        }
        EXPECT_GT(text_pixels, 5);
    }
}

TEST_F(Paint, ProgressBarFillsAndThePercentageChangesColourWhereTheFillEnds) {
    resize_client(minimum_width(), 400);
    std::strcpy(status_line().progress, "Sending REPORT.DOC");
    // filled is 194 * position / total, held at 194 once the position passes the total: 250 of 500
    // fills 97 pixels, 600 of 500 the whole bar.
    const struct {
        u32 position, total;
        int filled; // of the inner bar's 194 pixels
    } cases[] = {
        {0, 500, 0},
        {250, 500, 97},
        {600, 500, 194},
        {1500000, 3000000, 97},
    };
    const QColor highlight = role(QPalette::Highlight);
    const QColor window = role(QPalette::Base);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        status_line().position = c.position;
        status_line().total = c.total;
        // The values were written straight into the state, so the status area has to be told that
        // it is out of date before the image is taken.
        panes_state().window_hooks.invalidate_status();
        const QImage image = grab_client();
        const Rect& s = panes_state().status_rect;
        // The inside of the bar, 201 - 7 = 194 pixels wide, with right and bottom exclusive. The
        // black outline lies just around it, at left - 1 and at right.
        const Rect inner{s.right - 201, s.top + 5, s.right - 7, s.bottom - 4};
        EXPECT_EQ(image.pixelColor(inner.left - 1, inner.top), QColor(Qt::black));
        EXPECT_EQ(image.pixelColor(inner.right, inner.bottom - 1), QColor(Qt::black));
        // The top line of the bar runs above the percentage's text, so it shows only filling and
        // background. The assertion stops at the first wrong column instead of reporting each one.
        for (int x = inner.left; x < inner.right; ++x) {
            const QColor expected = x < inner.left + c.filled ? highlight : window;
            ASSERT_TRUE(near(image.pixelColor(x, inner.top), expected)) << x;
        }
        // Ink in the text colour of each side only: light on the filling,
        // dark on the rest.
        int dark_on_fill = 0, dark_on_rest = 0, light_on_fill = 0;
        for (int x = inner.left; x < inner.right; ++x) {
            for (int y = inner.top + 1; y < inner.bottom; ++y) {
                const QColor p = image.pixelColor(x, y);
                const bool on_fill = x < inner.left + c.filled;
                // A much wider bound than near()'s, so that softened edges of dark glyphs count
                // too and the demand for none on the filling is strict.
                if (colour_distance(p, role(QPalette::Text)) < 200) {
                    (on_fill ? dark_on_fill : dark_on_rest)++;
                }
                if (on_fill && near(p, role(QPalette::HighlightedText))) {
                    ++light_on_fill;
                }
            }
        }
        EXPECT_EQ(dark_on_fill, 0);
        // The percentage stands around the middle of the bar. An empty bar has dark text only, a
        // full one light text only, and a filling of 97 ends within the text and shows both.
        EXPECT_EQ(dark_on_rest > 0, c.filled < 120);
        EXPECT_EQ(light_on_fill > 0, c.filled > 80);
        // The progress line stays left of the bar.
        const Ink line = ink(image, 0, s.right, s.top + 2, s.bottom, role(QPalette::Button));
        EXPECT_EQ(line.first >= 6 && line.first <= 8, true);
    }
}

TEST_F(Paint, TitlesAreElidedInTheMiddleKeepingTheEndOfAPath) {
    const QFontMetrics metrics(list_font());
    const QString deep = "C:\\MMMMMMMM\\MMMMMMMM\\MMMMMMMM\\MMMMMMMM\\MMMMMMMM\\LAST";
    const QString waiting = "The other computer: start ZOLT Link there too";
    const int whole = metrics.horizontalAdvance(deep);
    // At exactly its own width a title shows whole; one pixel less brings in the ellipsis, with
    // the last directory still complete. Text that is no path keeps both its beginning and its
    // end.
    const struct {
        QString title;
        bool is_path;
        int width;
        const char* starts;
        const char* ends;
    } cases[] = {
        {deep, true, whole, "C:\\MMMMMMMM\\", "\\LAST"},
        {deep, true, whole - 1, "C:\\\u2026", "MMMM\\LAST"},
        // Too narrow for the drive beside the deepest directory: the end alone.
        {deep, true, metrics.horizontalAdvance("C:\\\u2026\\LAS"), "\u2026", "LAST"},
        {waiting, false, metrics.horizontalAdvance(waiting) / 2, "The ", "too"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const QString shown = elide_title(metrics, c.title, c.width, c.is_path);
        EXPECT_LE(metrics.horizontalAdvance(shown), c.width) << shown.toStdString();
        EXPECT_TRUE(shown.startsWith(QString::fromUtf8(c.starts))) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QString::fromUtf8(c.ends))) << shown.toStdString();
        // The ellipsis must appear exactly when the title does not fit.
        EXPECT_EQ(shown.contains(QChar(0x2026)), c.width < metrics.horizontalAdvance(c.title));
    }
}

TEST_F(Paint, EachTitleStaysInItsOwnPane) {
    resize_client(minimum_width(), 360);
    // Eight long directories before the last, so that the path is far wider than one pane at the
    // minimum width.
    const char* const deep = "C:\\MMMMMMMM\\MMMMMMMM\\MMMMMMMM\\MMMMMMMM\\MMMMMMMM\\MMMMMMMM"
                             "\\MMMMMMMM\\MMMMMMMM\\LAST";
    const struct {
        const char* path;
        u8 link;
    } cases[] = {{"C:\\DOS", 1}, {deep, 1}, {deep, 0}};
    const QColor face = role(QPalette::Button);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        link_state().connected = c.link;
        std::strcpy(panes_state().panes[0].path, c.path);
        std::strcpy(panes_state().panes[1].path, c.path);
        // The paths and the link flag are set behind the window's back, so it has to be told to
        // repaint.
        panes_state().window_hooks.invalidate_window();
        const QImage image = grab_client();
        // The band leaves out the header's first line, which would otherwise count as ink across
        // the whole pane.
        const int y0 = panes_state().panes[0].header.top + 1;
        const int y1 = panes_state().panes[0].header.top + panes_state().text_height + 4;
        for (int pane = 0; pane < 2; ++pane) {
            SCOPED_TRACE(pane);
            const Rect& h = panes_state().panes[pane].header;
            const Ink title = ink(image, h.left, h.right, y0, y1, face);
            EXPECT_GE(title.first, h.left + 2);
            EXPECT_LE(title.first, h.left + 4);
            // Even a path too long for the pane must leave the header's last column free.
            EXPECT_LT(title.last, h.right - 1);
        }
        // Nothing in the margins beside and between the panes.
        EXPECT_EQ(ink(image, 0, panes_state().panes[0].header.left, y0, y1, face).first, -1);
        EXPECT_EQ(ink(image, panes_state().panes[0].header.right,
                      panes_state().panes[1].header.left, y0, y1, face)
                      .first,
                  -1);
        EXPECT_EQ(
            ink(image, panes_state().panes[1].header.right, image.width(), y0, y1, face).first, -1);
    }
    // The last case leaves this at 0 already; setting it here keeps that true if the cases are
    // reordered.
    link_state().connected = 0;
}

TEST_F(Paint, CopyProgressPaintsTheStatusAreaWithoutTheEventLoop) {
    // A copy holds the thread: its progress must reach the screen at once.
    struct CountPaints : QObject {
        int paints = 0;
        // Returning false lets the event go on to the widget, so the counted paints really happen.
        bool eventFilter(QObject*, QEvent* e) override {
            paints += e->type() == QEvent::Paint;
            return false;
        }
    } counter;
    shell_state().main_window->client->installEventFilter(&counter);
    // Paints still pending from the start must be done before the count is taken, or they would be
    // counted as the copy's.
    settle();
    const int before = counter.paints;
    std::strcpy(status_line().progress, "Sending A.TXT");
    panes_state().window_hooks.invalidate_status();
    // Invalidating only asks for a paint. No event loop runs in between, so the count must not
    // have moved.
    EXPECT_EQ(counter.paints, before);
    // The hook must have painted by the time it returns, and once only.
    platform_state().front_hooks.copy_progressed(CopyProgress{"A.TXT", 0, 10, true, false, 0});
    EXPECT_EQ(counter.paints, before + 1);
    // counter is local to the test, so the client must stop sending it events before it goes.
    shell_state().main_window->client->removeEventFilter(&counter);
}

} // namespace
