/*
 * Measures the list font and paints the main window: the two pane headers, the status area with
 * its progress bar, and the rows of the lists. paint_main_window draws the headers and the status
 * area, while the lists call draw_item for each row. measure_list_font has to run before the
 * layout and any painting, as it leaves the font, the row height and the column widths that both
 * depend on. Headers and rows place their columns from the same widths, so a change to an offset
 * in one needs the same change in the other.
 */
#include "panes/paint_qt.h"

#include "files/fs.h"
#include "link/engine.h"
#include "link/link_state.h"
#include "panes/layout.h"
#include "panes/panes_state.h"
#include "panes/row_texts.h"
#include "panes/status_line.h"
#include "platform/cp437.h"
#include "platform/dosfs.h"
#include "platform/format.h"
#include "platform/text.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>
#include <QString>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>

namespace {

// Paths drawn here are DOS paths of at most 259 characters of up to three
// bytes each once converted from the OEM code page, or extended paths.
constexpr int SCREEN_TEXT_SIZE = std::max(300 * 3, int(NAMED_PATH_SIZE));

} // namespace

// Rect's right and bottom are exclusive, so their difference is the size: left 10 and right 15
// make a width of 5.
QRect to_qrect(const Rect& r) {
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// The index is a position in this table, so the COLOR_ numbers and the roles must keep the same
// order, and an index must stay within 0 to 8. The Active group is used whatever window is in
// front, so the colours don't change when this one loses the focus.
QColor system_color(u8 index) {
    static constexpr QPalette::ColorRole roles[] = {
        QPalette::Button, QPalette::ButtonText, QPalette::Light,
        QPalette::Dark,   QPalette::Shadow,     QPalette::Base,
        QPalette::Text,   QPalette::Highlight,  QPalette::HighlightedText,
    };
    return QApplication::palette().color(QPalette::Active, roles[index]);
}

namespace {

// Set by measure_list_font; list_font hands out a reference to this one object.
QFont font_in_use;

// The widest of the OEM code page's characters that pass the test, as one
// character of the list font.
QString widest_char(const QFontMetricsF& metrics, bool (*accepted)(u8)) {
    QString widest;
    // Below any real width, so the first accepted character is taken even if it is 0 wide. The
    // result is empty only when the test accepts nothing.
    qreal width = -1;
    // Starts at 1, as 0 would end the one-character string.
    for (int c = 1; c < 256; ++c) {
        if (!accepted(static_cast<u8>(c))) {
            continue;
        }
        const char oem[2] = {static_cast<char>(c), 0};
        char shown[8];
        cp437_to_utf8(oem, shown, sizeof shown);
        const QString text = QString::fromUtf8(shown);
        if (metrics.horizontalAdvance(text) > width) {
            width = metrics.horizontalAdvance(text);
            widest = text;
        }
    }
    return widest;
}

bool is_digit(u8 c) {
    return c >= '0' && c <= '9';
}

// The widest of the texts once every digit is the font's widest digit, in
// whole pixels.
int widest_text(const QFontMetricsF& metrics, std::initializer_list<const char*> texts) {
    // Makes the width hold for any number, not just the samples: if 8 is the widest digit,
    // "12/31/99 12:59AM" is measured as "88/88/88 88:88AM".
    const QString digit = widest_char(metrics, is_digit);
    qreal width = 0;
    for (const char* t : texts) {
        QString text = QString::fromLatin1(t);
        for (QChar& c : text) {
            if (c.isDigit()) {
                c = digit[0];
            }
        }
        width = std::max(width, metrics.horizontalAdvance(text));
    }
    // Rounded up, since a column cut to whole pixels could clip its widest text.
    return static_cast<int>(std::ceil(width));
}

} // namespace

const QFont& list_font() {
    return font_in_use;
}

void measure_list_font() {
    font_in_use = QApplication::font();
    const QFontMetricsF metrics(font_in_use);
    panes_state().text_height = QFontMetrics(font_in_use).height();
    // Twelve of the widest characters a name may hold: any name, 8.3 or as
    // long as a listing keeps, is shown whole.
    panes_state().name_width = static_cast<int>(
        std::ceil(12 * metrics.horizontalAdvance(widest_char(metrics, dos_name_char))));
    // The date is drawn from date_width left of the row's right edge, so the 22 pixels stay free
    // after the widest date.
    panes_state().date_width = widest_text(metrics, {"12/31/99 12:59AM", "12/31/99 12:59PM"}) + 22;
    // Includes date_width, which must therefore be set first. With a widest size of 60 and a
    // widest date of 120, date_width is 142 and size_date_width 60 + 142 + 12 = 214. In a row that
    // ends at 400 the name then stops at 182, the size fills 190 to 250 and the date starts at
    // 258.
    panes_state().size_date_width =
        widest_text(metrics, {"1,023 bytes", "1023.9 KB", "1023.9 MB", "<DIR>"}) +
        panes_state().date_width + 12;
}

int text_width(QPainter& dc, const char* text) {
    return dc.fontMetrics().horizontalAdvance(QString::fromUtf8(text));
}

void fill_system_color(QPainter& dc, u8 index, const Rect& r) {
    dc.fillRect(to_qrect(r), system_color(index));
}

void draw_line(QPainter& dc, int x1, int y1, int x2, int y2, u8 index) {
    // Only axis-parallel lines are drawn: from the start up to, not
    // including, the end.
    QRect line;
    if (y1 == y2) {
        // A line drawn backwards still includes its start and leaves out its end: from x 10 to 5
        // it covers 6 to 10, hence x2 + 1. Equal ends give an empty rectangle.
        line = x1 < x2 ? QRect(x1, y1, x2 - x1, 1) : QRect(x2 + 1, y1, x1 - x2, 1);
    } else {
        line = y1 < y2 ? QRect(x1, y1, 1, y2 - y1) : QRect(x1, y2 + 1, 1, y1 - y2);
    }
    dc.fillRect(line, system_color(index));
}

// Here y is the top of the text, while drawText wants the baseline, so the ascent is added. The
// clip narrows one already set on the painter, and restore takes it off again.
void draw_text_clipped(QPainter& dc, int x, int y, const Rect& clip, const QString& text) {
    dc.save();
    dc.setClipRect(to_qrect(clip), Qt::IntersectClip);
    dc.drawText(x, y + dc.fontMetrics().ascent(), text);
    dc.restore();
}

void draw_text_clipped(QPainter& dc, int x, int y, const Rect& clip, const char* text) {
    draw_text_clipped(dc, x, y, clip, QString::fromUtf8(text));
}

// The text ends at right, and its start follows from its width in the painter's present font.
void draw_text_right(QPainter& dc, int right, int y, const Rect& clip, const char* text) {
    draw_text_clipped(dc, right - text_width(dc, text), y, clip, text);
}

void draw_focus_rect(QPainter& dc, const Rect& r) {
    dc.save();
    // Xor with white inverts a pixel, so the frame shows on any background, and drawing it again
    // at the same place takes it away.
    dc.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    dc.setPen(Qt::white);
    // A checker pattern over the frame's pixels, as the desktop's own focus
    // rectangles have.
    auto dot = [&](int x, int y) {
        // Counted from the rectangle's own corner, so the top left pixel has a dot wherever the
        // row lies and a second drawing meets the same pixels.
        if (((x - r.left + y - r.top) & 1) == 0) {
            dc.drawPoint(x, y);
        }
    };
    for (int x = r.left; x < r.right; ++x) {
        dot(x, r.top);
        // In a frame one pixel high both edges are the same pixels, and a second xor would wipe
        // out the first. The check on the width below does the same for one pixel wide.
        if (r.bottom - 1 > r.top) {
            dot(x, r.bottom - 1);
        }
    }
    // Leaves out the first and last rows, whose corners the loop above has already drawn;
    // inverting them twice would lose them.
    for (int y = r.top + 1; y < r.bottom - 1; ++y) {
        dot(r.left, y);
        if (r.right - 1 > r.left) {
            dot(r.right - 1, y);
        }
    }
    dc.restore();
}

void draw_item(const DrawItem& d) {
    QPainter& dc = *d.dc;
    const Rect& r = d.item;
    const int y = r.top + 1;
    // A change of focus alone touches nothing but the frame: the xor puts it on or takes it off
    // over the row as it stands.
    if (d.item_action == ODA_FOCUS) {
        draw_focus_rect(dc, r);
        return;
    }
    const bool selected = d.item_state & ODS_SELECTED;
    fill_system_color(dc, selected ? COLOR_HIGHLIGHT : COLOR_WINDOW, r);
    const Pane& pane = panes_state().panes[d.pane];
    // A row outside the entries, such as the -1 an empty list passes, gets its background and
    // focus frame but no texts.
    if (d.item_id >= 0 && d.item_id < pane.count) {
        RowTexts texts;
        row_texts(pane.entries[d.item_id], texts);
        dc.setPen(system_color(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        const Rect name_clip{r.left, r.top, name_column_right(r), r.bottom};
        draw_text_clipped(dc, r.left + 4, y, name_clip,
                          shown_name(dc.fontMetrics(), texts.name, name_clip.right - (r.left + 4)));
        draw_text_right(dc, r.right - panes_state().date_width - 8, y, r, texts.size);
        draw_text_clipped(dc, r.right - panes_state().date_width, y, r, texts.date);
    }
    // Comes last, because the frame inverts what is already painted.
    if (d.item_state & ODS_FOCUS) {
        draw_focus_rect(dc, r);
    }
}

// Where the name is cut off, 4 pixels before the size and date columns. whole_row_width in the
// layout counts these 4 pixels too, so the two must agree.
int name_column_right(const Rect& row) {
    return row.right - (panes_state().size_date_width + 4);
}

// Used both for the row and for its tooltip, which appears when the result differs from the whole
// name. Cutting in the middle keeps the extension in view.
QString shown_name(const QFontMetrics& metrics, const char* name, int width) {
    const QString whole = QString::fromUtf8(name);
    return metrics.horizontalAdvance(whole) <= width
               ? whole
               : metrics.elidedText(whole, Qt::ElideMiddle, width);
}

QString elide_title(const QFontMetrics& metrics, const QString& title, int width, bool is_path) {
    if (metrics.horizontalAdvance(title) <= width) {
        return title;
    }
    if (!is_path) {
        return metrics.elidedText(title, Qt::ElideMiddle, width);
    }
    // The drive, an ellipsis and as much of the end as fits, down to the
    // deepest directory whole; failing that the end alone.
    const QString ellipsis(QChar(0x2026));
    // An extended path ("C:/dir") is cut at its slashes, a DOS path at its backslashes.
    const QLatin1Char separator(title.size() > 2 && title[2] == QLatin1Char('/') ? '/' : '\\');
    // Length of the drive with its separator, 3 for "C:\ONE\TWO". Without a separator it is 0 and
    // deepest is -1, so the loop is skipped and the text is cut at its left.
    const int drive = static_cast<int>(title.indexOf(separator)) + 1;
    const int deepest = static_cast<int>(title.lastIndexOf(separator));
    // Drops one more character each time, so the first fit is the longest. "C:\ONE\TWO\THREE" is
    // tried as "C:\…NE\TWO\THREE" and so on down to "C:\…\THREE". For a directory right under the
    // root, as in "C:\GAMES", deepest lies before start and nothing is tried.
    for (int start = drive + 1; start <= deepest; ++start) {
        const QString shown = title.left(drive) + ellipsis + title.mid(start);
        if (metrics.horizontalAdvance(shown) <= width) {
            return shown;
        }
    }
    return metrics.elidedText(title, Qt::ElideLeft, width);
}

// Tries the path with the whole host directory after it, then with that directory shortened in the
// middle, then the path alone. The path itself is cut only in the last case.
QString path_with_host_title(const QFontMetrics& metrics, const QString& path, const QString& host,
                             int width) {
    if (!host.isEmpty()) {
        const QString whole = path + QStringLiteral("  (") + host + QLatin1Char(')');
        if (metrics.horizontalAdvance(whole) <= width) {
            return whole;
        }
        // Measures what surrounds the host directory: if this takes 120 of 300 pixels, the
        // directory is shortened to 180.
        const QString around = path + QStringLiteral("  ()");
        const QString shown =
            metrics.elidedText(host, Qt::ElideMiddle, width - metrics.horizontalAdvance(around));
        // A directory cut to its ellipsis alone tells nothing.
        if (shown.size() > 1) {
            return path + QStringLiteral("  (") + shown + QLatin1Char(')');
        }
    }
    return elide_title(metrics, path, width, true);
}

void paint_main_window(QPainter& dc) {
    // The helpers measure with the painter's own font, so it must be the list font before anything
    // is placed.
    dc.setFont(list_font());
    paint_pane_header(dc, 0);
    paint_pane_header(dc, 1);
    paint_status_area(dc);
}

void paint_pane_header(QPainter& dc, int pane) {
    const Pane& p = panes_state().panes[pane];
    const Rect& h = p.header;
    fill_system_color(dc, COLOR_BTNFACE, h);
    dc.setPen(system_color(COLOR_BTNTEXT));
    // The title's strip is the upper half of the header: with a text height of 16 the header is 40
    // high, 20 for the title and 20 for the column names.
    Rect t{h.left, h.top, h.right, h.top + panes_state().text_height + 4};
    const int y = h.top + 2;

    char title[SCREEN_TEXT_SIZE];
    bool is_path = false;
    // Tested first, so that without a connection the hint replaces whatever path pane 1 holds.
    if (pane == 1 && !link_state().connected) {
        copy_bounded(title, "The other computer: start ZOLT Link there too", sizeof title);
    } else if (!p.path[0]) {
        copy_bounded(title, pane == 0 ? "This computer: drives" : "The other computer: drives",
                     sizeof title);
    } else if (p.named) {
        // A named path is taken as UTF-8 as it stands; a DOS path is in the OEM code page and has
        // to be converted.
        copy_bounded(title, p.path, sizeof title);
        is_path = true;
    } else {
        copy_oem_to_ansi(title, p.path, sizeof title);
        is_path = true;
    }

    // Comes before the title, because the free space takes its room first. The text ends 4 pixels
    // from the edge and the title's strip stops 8 pixels before it, together the 12 taken off. A
    // list of drives has an empty path and shows no free space.
    if (pane == 0 && p.path[0]) {
        char size[16];
        char free_text[32];
        std::snprintf(free_text, sizeof free_text, "%s free",
                      format_size(size, free_bytes(p.path)));
        draw_text_right(dc, h.right - 4, y, t, free_text);
        t.right -= text_width(dc, free_text) + 12;
    }

    // Two pixels are kept free on either side; the title starts at t.left + 2.
    const int title_width = t.right - t.left - 4;
    const QString shown =
        is_path
            ? path_with_host_title(dc.fontMetrics(), QString::fromUtf8(title),
                                   QString::fromStdString(pane_host_directory(pane)), title_width)
            : elide_title(dc.fontMetrics(), QString::fromUtf8(title), title_width, false);
    draw_text_clipped(dc, t.left + 2, y, t, shown);

    const Rect k{h.left, h.top + panes_state().text_height + 4, h.right, h.bottom};
    fill_system_color(dc, COLOR_BTNFACE, k);
    draw_line(dc, k.left, k.top, k.right, k.top, COLOR_BTNHIGHLIGHT);
    draw_line(dc, k.left, k.bottom - 1, k.right, k.bottom - 1, COLOR_BTNSHADOW);
    // The rows' columns are measured from the list's client area, which the
    // scroll bar makes narrower than the header.
    const int s = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    dc.setPen(system_color(COLOR_BTNTEXT));
    const int ky = k.top + 2;
    draw_text_clipped(dc, k.left + 4, ky, k, "Name");
    // The same offsets as in draw_item, 8 pixels before the date for the size, moved left by the
    // scroll bar's width.
    draw_text_right(dc, k.right - panes_state().date_width - 8 - s, ky, k, "Size");
    draw_text_clipped(dc, k.right - panes_state().date_width - s, ky, k, "Date");
}

void paint_status_area(QPainter& dc) {
    const Rect& s = panes_state().status_rect;
    fill_system_color(dc, COLOR_BTNFACE, s);
    draw_line(dc, s.left, s.top, s.right, s.top, COLOR_BTNHIGHLIGHT);
    dc.setPen(system_color(COLOR_BTNTEXT));
    const StatusLine& line = status_line();
    Rect t = s;
    if (line.total != 0) {
        // The bar starts 202 pixels from the right edge, so the text stops 8 pixels before it. A
        // total of 0 means no bar, and the text has the whole width.
        t.right = s.right - 210;
    }
    draw_text_clipped(dc, s.left + 6, s.top + 4, t, line.progress[0] ? line.progress : line.text);
    if (line.total == 0) {
        return;
    }

    Rect p{s.right - 202, s.top + 4, s.right - 6, s.bottom - 3};
    dc.save();
    dc.setPen(Qt::black);
    dc.setBrush(Qt::NoBrush);
    // A one-pixel pen draws a rectangle one pixel wider and higher than the size given, hence the
    // - 1.
    dc.drawRect(p.left, p.top, p.right - p.left - 1, p.bottom - p.top - 1);
    dc.restore();
    // Steps inside the frame, so the filling can't paint over it: 196 pixels outside leave 194
    // within.
    p = {p.left + 1, p.top + 1, p.right - 1, p.bottom - 1};
    const int w = p.right - p.left;
    // At a quarter done, position 1 of 4, this gives 25 percent and 194 / 4 = 48 pixels filled.
    // The percentage stops at 100, so "100%" is the longest text.
    const ProgressFill fill = progress_fill(line.position, line.total, w);
    char percent[8];
    std::snprintf(percent, sizeof percent, "%u%%", static_cast<unsigned>(fill.percent));
    const int x = p.left + (w - text_width(dc, percent)) / 2;
    const int y = p.top + 1;
    // The percentage changes colour exactly where the filling ends.
    const Rect done{p.left, p.top, p.left + fill.filled, p.bottom};
    const Rect rest{p.left + fill.filled, p.top, p.right, p.bottom};
    fill_system_color(dc, COLOR_HIGHLIGHT, done);
    dc.setPen(system_color(COLOR_HIGHLIGHTTEXT));
    draw_text_clipped(dc, x, y, done, percent);
    fill_system_color(dc, COLOR_WINDOW, rest);
    dc.setPen(system_color(COLOR_WINDOWTEXT));
    draw_text_clipped(dc, x, y, rest, percent);
}
