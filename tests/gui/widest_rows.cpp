/*
 * Fills both panes with rows of very wide names, sizes and dates, and checks on the drawn pixels
 * that no name is cut at the default or the smallest window size. The entries are written straight
 * into the panes and handed to the list boxes, after which each row is grabbed and its ink
 * located. A window three times as wide gives the reference. The rows must be shown before they
 * are measured, and both steps take their order from the same list of names.
 */
#include "gui/widest_rows.h"

#include "gui/window_fixture.h"
#include "panes/file_list_qt.h"
#include "panes/layout.h"
#include "panes/pane.h"
#include "panes/panes_state.h"
#include "platform/text.h"
#include "shell/main_window_qt.h"
#include "shell/shell.h"

#include <QApplication>
#include <QImage>
#include <QMenuBar>
#include <QPalette>
#include <QPixmap>

#include <cstdio>
#include <string>

namespace {

// Characters of the OEM code page that are among the widest in common
// fonts: the peseta sign, @, W, ae, m, AE, %, M.
constexpr unsigned char WIDE_CHARS[] = {0x9E, '@', 'W', 0x91, 'm', 0x92, '%', 'M'};

// Gives ten names, which fill rows 1 to 10 below the ".." row. The measuring counts on the same
// number.
std::vector<std::string> widest_names() {
    std::vector<std::string> names;
    for (unsigned char c : WIDE_CHARS) {
        names.push_back(std::string(8, char(c)) + "." + std::string(3, char(c)));
    }
    // Another edition may list a long name cut to its first twelve characters.
    names.push_back(std::string(12, char(0x9E)));
    names.push_back("ONE~6OAY.BY");
    return names;
}

} // namespace

void show_widest_rows() {
    // 23:59 on 31 December 1999 and 10:00 on 28 August 2088.
    const u16 times[] = {u16((23 << 11) | (59 << 5)), u16(10 << 11)};
    // DOS dates hold the years since 1980 from bit 9, the month from bit 5 and the day below: 19
    // is 1999 and 108 is 2088.
    const u16 dates[] = {u16((19 << 9) | (12 << 5) | 31), u16((108 << 9) | (8 << 5) | 28)};
    // "1023 bytes", "1023.9 KB", "1023.9 MB" and "<DIR>".
    const u32 sizes[] = {1023, 1048575, 0x3FFFFFFF, 0};
    for (int pane = 0; pane < 2; ++pane) {
        Pane& p = panes_state().panes[pane];
        copy_bounded(p.path, "C:\\", 260);
        p.count = 0;
        p.entries[p.count++] = {0x10, 0, 0, 0, ".."};
        int i = 0;
        for (const std::string& name : widest_names()) {
            FileEntry& e = p.entries[p.count++];
            // Size 0 stands for a directory. Sizes repeat every four rows and dates every two, so
            // i = 3 is a directory dated 2088.
            const bool directory = sizes[i % 4] == 0;
            e = {u8(directory ? 0x10 : 0x20), times[i % 2], dates[i % 2], sizes[i % 4], ""};
            copy_bounded(e.name, name.c_str(), sizeof e.name);
            ++i;
        }
        for (int n = 0; n < 60; ++n) {
            FileEntry& e = p.entries[p.count++];
            e = {0x20, times[0], dates[0], 10, ""};
            std::snprintf(e.name, sizeof e.name, "F%03d.TXT", n);
        }
        fill_list_box(pane);
    }
}

std::vector<RowInk> widest_row_ink(int pane) {
    FileList* list = panes_state().file_lists[pane];
    const QColor base = QApplication::palette().color(QPalette::Active, QPalette::Base);
    std::vector<RowInk> found;
    const int rows = int(widest_names().size());
    for (int row = 1; row <= rows; ++row) {
        const QModelIndex index = list->items->index(row);
        // Scrolling comes first, because visualRect and the grab both depend on the scroll
        // position.
        list->scrollTo(index, QAbstractItemView::EnsureVisible);
        const QRect r = list->visualRect(index);
        const QPixmap grab = list->viewport()->grab();
        const QImage image = grab.toImage();
        // Rectangles are in logical pixels and the image in device pixels; at a ratio of 1.5, x =
        // 10 becomes 15.
        const qreal scale = grab.devicePixelRatio();
        // Inside the row's edges, where a focus rectangle would fall.
        const int y0 = int((r.top() + 1) * scale);
        const int y1 = int((r.bottom()) * scale);
        const int name_clip =
            int((list->viewport()->width() - panes_state().size_date_width - 4) * scale);
        const int right = image.width() - int(scale);
        RowInk ink{-1, -1};
        for (int x = int(scale); x < right; ++x) {
            bool inked = false;
            for (int y = y0; y < y1 && !inked; ++y) {
                inked = colour_distance(image.pixelColor(x, y), base) > 60;
            }
            if (!inked) {
                continue;
            }
            // name_last moves on to the last inked column of the name, while size_first keeps the
            // first one beyond the clip. Either stays -1 without ink.
            if (x < name_clip) {
                ink.name_last = x;
            } else if (ink.size_first < 0) {
                ink.size_first = x;
            }
        }
        found.push_back(ink);
    }
    return found;
}

void expect_whole_names_at_default_and_minimum_sizes() {
    show_widest_rows();
    const QSize default_size = shell_state().main_window->size();
    std::vector<RowInk> at_default[2], at_minimum[2], reference[2];
    for (int pane = 0; pane < 2; ++pane) {
        at_default[pane] = widest_row_ink(pane);
    }
    // Qt holds the window to its minimum size, so asking for 1 by 1 gives the smallest window.
    shell_state().main_window->resize(1, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(shell_state().main_window->size(), shell_state().main_window->minimumSize());
    for (int pane = 0; pane < 2; ++pane) {
        at_minimum[pane] = widest_row_ink(pane);
    }
    shell_state().main_window->resize(3 * default_size.width(), default_size.height());
    QCoreApplication::processEvents();
    for (int pane = 0; pane < 2; ++pane) {
        reference[pane] = widest_row_ink(pane);
    }
    for (int pane = 0; pane < 2; ++pane) {
        SCOPED_TRACE(pane);
        for (size_t row = 0; row < reference[pane].size(); ++row) {
            SCOPED_TRACE(row + 1);
            const RowInk& whole = reference[pane][row];
            // Without ink in the reference, -1 would equal -1 below and prove nothing.
            ASSERT_GT(whole.name_last, 0);
            for (const RowInk& seen : {at_default[pane][row], at_minimum[pane][row]}) {
                // A cut name ends further left than the whole one, say at 90 instead of 97.
                EXPECT_EQ(seen.name_last, whole.name_last);
                EXPECT_GT(seen.size_first, seen.name_last);
            }
        }
    }
}
