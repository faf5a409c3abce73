#pragma once
// Drawing of the list rows, the pane headers and the status area with the
// list font and the desktop's colours, on Qt.
#include "panes/pane.h"

class QColor;
class QFont;
class QFontMetrics;
class QPainter;
class QRect;
class QString;

// System colours by role.
enum : u8 {
    COLOR_BTNFACE,
    COLOR_BTNTEXT,
    COLOR_BTNHIGHLIGHT,
    COLOR_BTNSHADOW,
    COLOR_WINDOWFRAME,
    COLOR_WINDOW,
    COLOR_WINDOWTEXT,
    COLOR_HIGHLIGHT,
    COLOR_HIGHLIGHTTEXT,
};

QColor system_color(u8 index);

// A rectangle of right and bottom edges outside it as Qt's.
QRect to_qrect(const Rect& r);

// The font of the lists, headers and status line: the application's font
// (the desktop's general user-interface font) as it was at start-up.
const QFont& list_font();
// Takes the application's font as the list font and measures text_height
// and the columns with it.
void measure_list_font();

int text_width(QPainter& dc, const char* text);
void fill_system_color(QPainter& dc, u8 index, const Rect& r);
// An axis-parallel line; the end point itself is not drawn.
void draw_line(QPainter& dc, int x1, int y1, int x2, int y2, u8 index);
// Text in the painter's pen colour with its top left at x, y, clipped.
void draw_text_clipped(QPainter& dc, int x, int y, const Rect& clip, const char* text);
void draw_text_clipped(QPainter& dc, int x, int y, const Rect& clip, const QString& text);
void draw_text_right(QPainter& dc, int right, int y, const Rect& clip, const char* text);
// The dotted focus frame, drawn by inverting so that drawing it twice removes it.
void draw_focus_rect(QPainter& dc, const Rect& r);

enum : u8 {
    ODA_DRAWENTIRE = 1,
    ODA_SELECT = 2,
    ODA_FOCUS = 4,
};
enum : u8 {
    ODS_SELECTED = 0x01,
    ODS_FOCUS = 0x10,
};

// What draw_item needs to know of one row.
struct DrawItem {
    int item_id; // -1 for an empty list that has the focus
    u8 item_action;
    u8 item_state;
    int pane;
    QPainter* dc;
    Rect item; // the row in the list's client coordinates
};

void draw_item(const DrawItem& d);
// Where a row's name column ends, in the row's coordinates.
int name_column_right(const Rect& row);
// A name (UTF-8) as it fits width pixels: whole, or elided in the middle,
// so that a long real name keeps its start and its extension.
QString shown_name(const QFontMetrics& metrics, const char* name, int width);

// A pane's title as it fits width pixels: elided in the middle; a path
// keeps its drive and its end.
QString elide_title(const QFontMetrics& metrics, const QString& title, int width, bool is_path);
// A DOS path with its host directory beside it, "C:\DOCS  (/home/me/docs)",
// the directory elided in the middle where the whole does not fit; the path
// alone, elided as elide_title does, where not even that fits or there is
// no directory to show.
QString path_with_host_title(const QFontMetrics& metrics, const QString& path, const QString& host,
                             int width);

void paint_main_window(QPainter& dc);
void paint_pane_header(QPainter& dc, int pane);
void paint_status_area(QPainter& dc);
