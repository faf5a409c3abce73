/*
 * Draws the toolbar and its tooltip with Qt and turns Qt events into calls of the toolbar's plain
 * functions. Those functions call back through window_hooks, which create_toolbar points at the
 * helpers here and the widgets' destructors set back to their defaults. Both directions share
 * toolbar_state(), which holds the two widget pointers that the helpers use without a null check,
 * so the hooks may stay installed only while the widgets exist. The image strips are loaded once
 * at creation and rescaled when the device pixel ratio changes.
 */
#include "toolbar/toolbar_qt.h"

#include "panes/paint_qt.h"
#include "panes/panes_state.h"
#include "panes/window_hooks.h"
#include "toolbar/toolbar.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimerEvent>

#include <cmath>

#include "res/tool16.xpm"
#include "res/tool256.xpm"
#include "res/toolgray.xpm"

namespace {

// A strip as drawn, with its magenta pixels transparent, and its copy for
// the device pixel ratio it was last drawn at.
struct Strip {
    QImage image;
    QImage scaled;
    // No real ratio is 0, so the first draw makes the scaled copy.
    qreal ratio = 0;
};
Strip normal_strip, grey_strip;

// The conversion comes first because the loop reads each pixel as 32 bits. The match is exact: a
// pixel that is nearly magenta stays visible.
QImage load_masked_strip(const char* const* xpm) {
    QImage strip = QImage(xpm).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < strip.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(strip.scanLine(y));
        for (int x = 0; x < strip.width(); ++x) {
            if (row[x] == qRgb(255, 0, 255)) {
                row[x] = 0;
            }
        }
    }
    return strip;
}

// Pixel art keeps its hard edges: it is enlarged by whole pixels first and
// only then brought down smoothly to a fractional scale.
QImage scale_strip(const QImage& image, qreal ratio) {
    // At a ratio of 1.5 a 16-pixel picture first becomes 32 pixels wide with hard edges, then 24
    // by smoothing. At 2 the second step is skipped.
    const int whole = static_cast<int>(std::ceil(ratio));
    QImage big = image.scaled(image.width() * whole, image.height() * whole, Qt::IgnoreAspectRatio,
                              Qt::FastTransformation);
    if (whole != ratio) {
        big = big.scaled(qRound(image.width() * ratio), qRound(image.height() * ratio),
                         Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // Lets the painter draw the enlarged strip at its logical size, so a picture still covers 16 x
    // 16 units.
    big.setDevicePixelRatio(ratio);
    return big;
}

const QImage& strip_at(Strip& strip, qreal ratio) {
    // One scaled copy is kept per strip, so drawing at alternating ratios rescales it on each
    // change.
    if (strip.ratio != ratio) {
        strip.scaled = scale_strip(strip.image, ratio);
        strip.ratio = ratio;
    }
    return strip.scaled;
}

void load_bitmaps() {
    // Assigning a whole new Strip also resets its ratio, which drops a scaled copy made from an
    // earlier image.
    normal_strip = {
        load_masked_strip(full_colour_strip(display_depth()) ? tool256_xpm : tool16_xpm)};
    grey_strip = {load_masked_strip(toolgray_xpm)};
}

void fill_solid(QPainter& dc, int left, int top, int right, int bottom, u8 index) {
    fill_system_color(dc, index, {left, top, right, bottom});
}

void draw_button(QPainter& dc, int i) {
    const Rect r = button_rect(i);
    const int L = r.left, T = r.top, R = r.right, B = r.bottom;
    // A pushed button shifts its picture by this one pixel to the right and down.
    const int p = button_pushed_in(i) ? 1 : 0;
    // The frame leaves the four corner pixels as they are.
    fill_solid(dc, L + 1, T, R - 1, T + 1, COLOR_WINDOWFRAME);
    fill_solid(dc, L + 1, B - 1, R - 1, B, COLOR_WINDOWFRAME);
    fill_solid(dc, L, T + 1, L + 1, B - 1, COLOR_WINDOWFRAME);
    fill_solid(dc, R - 1, T + 1, R, B - 1, COLOR_WINDOWFRAME);
    fill_solid(dc, L + 1, T + 1, R - 1, B - 1, COLOR_BTNFACE);
    if (p) {
        fill_solid(dc, L + 1, T + 1, R - 1, T + 2, COLOR_BTNSHADOW);
        fill_solid(dc, L + 1, T + 1, L + 2, B - 1, COLOR_BTNSHADOW);
    } else {
        fill_solid(dc, L + 1, B - 3, R - 1, B - 1, COLOR_BTNSHADOW);
        fill_solid(dc, R - 3, T + 1, R - 1, B - 1, COLOR_BTNSHADOW);
        // Drawn after the shadow: the highlight ends at R - 2 and B - 2 and so takes the first
        // pixel of the two-pixel shadow at those two corners. Swapping the order would change the
        // corners.
        fill_solid(dc, L + 1, T + 1, R - 2, T + 2, COLOR_BTNHIGHLIGHT);
        fill_solid(dc, L + 1, T + 1, L + 2, B - 2, COLOR_BTNHIGHLIGHT);
    }
    Strip& strip = toolbar_state().button_enabled[i] ? normal_strip : grey_strip;
    // After free_toolbar_bitmaps the strips are null; the button then keeps its frame and face
    // without a picture.
    if (strip.image.isNull()) {
        return;
    }
    const qreal ratio = dc.device()->devicePixelRatioF();
    const QImage& pictures = strip_at(strip, ratio);
    // The source rectangle is in pixels of the scaled strip, not in logical units: at a ratio of
    // 1.5 a cell is 24, and picture 5 starts at 120.
    const qreal cell = TOOL_IMAGE_SIZE * ratio;
    dc.drawImage(QPointF(L + 4 + p, T + 3 + p), pictures,
                 QRectF(tool_buttons[i].image * cell, 0, cell, cell));
}

void paint_toolbar(QPainter& dc, int width, int height) {
    fill_solid(dc, 0, 0, width, height - 1, COLOR_BTNFACE);
    fill_solid(dc, 0, height - 1, width, height, COLOR_WINDOWFRAME);
    for (int i = 0; i < TOOL_BUTTONS; ++i) {
        draw_button(dc, i);
    }
}

// Queues a repaint of the button's rectangle and paints nothing itself, so the state may still
// change before paintEvent reads it.
void redraw_button(int i) {
    const Rect r = button_rect(i);
    toolbar_state().toolbar_window->update(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// Gives -1 unless the main window is active and enabled with no modal dialog open, and the topmost
// widget under the pointer is the toolbar itself. A window covering the toolbar therefore hides
// its buttons from this test.
int pointer_button() {
    const QWidget* main = toolbar_state().toolbar_window->window();
    if (!main->isActiveWindow() || !main->isEnabled() || QApplication::activeModalWidget()) {
        return -1;
    }
    const QPoint at = QCursor::pos();
    if (QApplication::widgetAt(at) != toolbar_state().toolbar_window) {
        return -1;
    }
    const QPoint p = toolbar_state().toolbar_window->mapFromGlobal(at);
    return button_at(p.x(), p.y());
}

void hide_tip() {
    toolbar_state().tooltip_window->hide();
}

bool tip_visible() {
    return toolbar_state().tooltip_window->isVisible();
}

void show_tip(int i) {
    const QString text = QString::fromLatin1(tool_buttons[i].tip);
    const QFontMetrics metrics(list_font());
    // The 8 and 4 extra pixels are the margins around the text that paintEvent draws at x 4, with
    // 2 pixels above it.
    const int width = metrics.horizontalAdvance(text) + 8;
    const int height = metrics.height() + 4;
    hide_tip();
    toolbar_state().tooltip_window->text = text;
    const QPoint pointer = QCursor::pos();
    const QRect bar(toolbar_state().toolbar_window->mapToGlobal(QPoint(0, 0)),
                    toolbar_state().toolbar_window->size());
    const QScreen* screen = QGuiApplication::screenAt(pointer);
    // When the pointer is on no screen, the toolbar's own screen bounds the tooltip.
    const QRect s = (screen ? screen : toolbar_state().toolbar_window->screen())->geometry();
    const Point at = tip_position(
        pointer.x(), pointer.y(), {bar.left(), bar.top(), bar.right() + 1, bar.bottom() + 1},
        {s.left(), s.top(), s.right() + 1, s.bottom() + 1}, width, height);
    toolbar_state().tooltip_window->setGeometry(at.x, at.y, width, height);
    toolbar_state().tooltip_window->show();
    toolbar_state().tooltip_window->raise();
    toolbar_state().tooltip_window->repaint();
}

} // namespace

int display_depth() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen the depth is 0, which selects the 16-colour strip.
    return screen ? screen->depth() : 0;
}

ZoltLinkTool::ZoltLinkTool(QWidget* client) : QWidget(client) {
    // Every pixel is painted here.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setGeometry(0, 0, 10, 10);
}

// The default hooks replace the ones that would use the deleted widget, and a cleared
// toolbar_exists makes update_toolbar_buttons return at once.
ZoltLinkTool::~ZoltLinkTool() {
    toolbar_state().toolbar_window = nullptr;
    toolbar_state().toolbar_exists = 0;
    panes_state().window_hooks.redraw_button = WindowHooks{}.redraw_button;
    panes_state().window_hooks.pointer_button = WindowHooks{}.pointer_button;
}

void ZoltLinkTool::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    paint_toolbar(dc, width(), height());
}

void ZoltLinkTool::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        press_button_at(e->position().toPoint().x(), e->position().toPoint().y());
    }
}

void ZoltLinkTool::mouseMoveEvent(QMouseEvent* e) {
    move_pressed_pointer(e->position().toPoint().x(), e->position().toPoint().y());
}

void ZoltLinkTool::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        end_button_press(true);
    }
}

bool ZoltLinkTool::event(QEvent* e) {
    // Another window or a dialog taking over ends a press without its command.
    if (e->type() == QEvent::WindowDeactivate) {
        // Does nothing when no button is held, so it can run on each deactivation.
        end_button_press(false);
    }
    return QWidget::event(e);
}

void ZoltLinkTool::timerEvent(QTimerEvent*) {
    toolbar_tick();
}

ZoltLinkTip::ZoltLinkTip(QWidget* main_window)
    : QWidget(main_window, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

ZoltLinkTip::~ZoltLinkTip() {
    toolbar_state().tooltip_window = nullptr;
    panes_state().window_hooks.show_tip = WindowHooks{}.show_tip;
    panes_state().window_hooks.hide_tip = WindowHooks{}.hide_tip;
    panes_state().window_hooks.tip_visible = WindowHooks{}.tip_visible;
}

void ZoltLinkTip::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    dc.fillRect(rect(), QColor::fromRgb(tip_background(display_depth())));
    dc.setPen(system_color(COLOR_WINDOWFRAME));
    // A one-pixel outline covers one pixel more than the size given, so the size is reduced by 1
    // to keep the right and bottom edges inside.
    dc.drawRect(0, 0, width() - 1, height() - 1);
    dc.setFont(list_font());
    dc.setPen(Qt::black);
    // One pixel of frame, then the text 3 pixels in and 1 down.
    dc.drawText(4, 2 + dc.fontMetrics().ascent(), text);
}

// The state is reset before the widgets are made, since the reset also clears their pointers. The
// hooks follow once both widgets exist, and toolbar_exists is set last, because from then on
// update_toolbar_buttons calls the redraw hook. Both widgets have Qt parents, which delete them.
ZoltLinkTool* create_toolbar(QWidget* client) {
    // All buttons start disabled; the first update lights them.
    toolbar_state() = ToolbarState{};
    load_bitmaps();
    toolbar_state().toolbar_window = new ZoltLinkTool(client);
    toolbar_state().tooltip_window = new ZoltLinkTip(client->window());
    panes_state().window_hooks.redraw_button = redraw_button;
    panes_state().window_hooks.pointer_button = pointer_button;
    panes_state().window_hooks.show_tip = show_tip;
    panes_state().window_hooks.hide_tip = hide_tip;
    panes_state().window_hooks.tip_visible = tip_visible;
    toolbar_state().toolbar_exists = 1;
    toolbar_state().toolbar_window->startTimer(100);
    return toolbar_state().toolbar_window;
}

void free_toolbar_bitmaps() {
    normal_strip = {};
    grey_strip = {};
}
