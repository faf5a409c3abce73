/*
 * Shows the entries of each pane as a list of fixed rows and turns Qt's events into calls to the
 * drag rules and to the window that holds the list. The model knows just a number of rows; the
 * delegate takes the row number to draw_item, which reads the entry from panes_state. Keys and
 * double clicks go out through ListEvents, while the other layers reach the lists through the
 * window hooks that create_file_list sets. Left button events are offered to the drag rules first
 * and reach QListView when those decline.
 */
#include "panes/file_list_qt.h"

#include "panes/command_ids.h"
#include "panes/drag.h"
#include "panes/drag_qt.h"
#include "panes/layout.h"
#include "panes/paint_qt.h"
#include "panes/panes_state.h"
#include "panes/row_texts.h"
#include "panes/window_hooks.h"

#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QToolTip>

#include <algorithm>

namespace {

// Gives 0 for a key that the list keeps to itself. Shift+Tab comes from Qt as Key_Backtab and the
// keypad's Enter as Key_Enter, so both pairs are folded into one code.
u16 virtual_key(int key) {
    switch (key) {
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    default:
        return 0;
    }
}

// A Rect's right and bottom lie one past the last pixel, while QRect::right() is the last pixel
// itself. A QRect at x 10 of width 5 gives right 15 here, not 14.
Rect to_rect(const QRect& r) {
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

void fill_list(int pane) {
    FileList* list = panes_state().file_lists[pane];
    if (!list) {
        return;
    }
    // Without this the list could repaint between the reset, which clears the selection and the
    // caret, and the new caret being set.
    list->setUpdatesEnabled(false);
    list->items->reset_items(panes_state().panes[pane].count);
    if (panes_state().panes[pane].count) {
        // The caret goes to the first item without selecting it or scrolling.
        list->selectionModel()->setCurrentIndex(list->items->index(0),
                                                QItemSelectionModel::NoUpdate);
    }
    list->setUpdatesEnabled(true);
    list->scrollToTop();
    list->viewport()->update();
}

int focused_pane() {
    for (int i = 0; i < 2; ++i) {
        if (panes_state().file_lists[i] && panes_state().file_lists[i]->hasFocus()) {
            return i;
        }
    }
    return -1;
}

int selected_items(int pane, u16* indexes, int max) {
    FileList* list = panes_state().file_lists[pane];
    if (!list) {
        return 0;
    }
    const QModelIndexList rows = list->selectionModel()->selectedRows();
    int n = 0;
    for (const QModelIndex& row : rows) {
        if (n == max) {
            break;
        }
        indexes[n++] = static_cast<u16>(row.row());
    }
    // Qt promises no order for the selected rows, so they are put in the order of the list.
    std::sort(indexes, indexes + n);
    return n;
}

// The caret is Qt's current index, which can rest on a row that isn't selected, as it does after
// fill_list. -1 means there is no list or no caret.
int caret_index(int pane) {
    FileList* list = panes_state().file_lists[pane];
    if (!list || !list->currentIndex().isValid()) {
        return -1;
    }
    return list->currentIndex().row();
}

void focus_list(int pane) {
    if (panes_state().file_lists[pane]) {
        panes_state().file_lists[pane]->setFocus(Qt::OtherFocusReason);
    }
}

} // namespace

int FileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : items;
}

// Has nothing to give, because the delegate paints from the pane's entries and never asks the
// model for a text.
QVariant FileListModel::data(const QModelIndex&, int) const {
    return {};
}

// A full reset, even for an equal count, since the rows now stand for other entries: the view then
// drops its old selection and caret.
void FileListModel::reset_items(int count) {
    beginResetModel();
    items = count;
    endResetModel();
}

// Translates Qt's state flags into those draw_item knows. The font is set first because draw_item
// measures and shortens the name with the painter's font.
void FileRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    u8 state = 0;
    if (option.state & QStyle::State_Selected) {
        state |= ODS_SELECTED;
    }
    if (option.state & QStyle::State_HasFocus) {
        state |= ODS_FOCUS;
    }
    painter->setFont(list_font());
    draw_item({index.row(), ODA_DRAWENTIRE, state, pane, painter, to_rect(option.rect)});
}

// press_on_item divides by this same height, text_height + 2, to find the row under the pointer,
// so the two must change together. The width is a token one, as the list stretches its rows to the
// viewport.
QSize FileRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return QSize(1, panes_state().text_height + 2);
}

FileList::FileList(int pane_number, QWidget* parent, ListEvents list_events)
    : QListView(parent), pane(pane_number), events(list_events), items(new FileListModel(this)) {
    // The model and the delegate are children of the list and are deleted with it.
    setModel(items);
    setItemDelegate(new FileRowDelegate(pane, this));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFont(list_font());
    // The one-pixel border is drawn in the window frame colour.
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, system_color(COLOR_WINDOWFRAME));
    setPalette(colours);
}

// The hooks test this pointer before they use a list, so it must not outlive the widget.
FileList::~FileList() {
    panes_state().file_lists[pane] = nullptr;
}

bool FileList::event(QEvent* e) {
    // The list keys are handled before the list sees them, Tab included.
    if (e->type() == QEvent::KeyPress) {
        // Caught here and not in keyPressEvent, because QWidget::event would already have used Tab
        // to move the focus. A key not answered KEY_HANDLED goes on to the list as usual.
        const u16 key = virtual_key(static_cast<QKeyEvent*>(e)->key());
        if (key && events.key(pane, key) == KEY_HANDLED) {
            e->accept();
            return true;
        }
    }
    // Another window taking over ends the press being followed.
    if (e->type() == QEvent::WindowDeactivate) {
        end_drag();
    }
    return QListView::event(e);
}

bool FileList::viewportEvent(QEvent* e) {
    if (e->type() != QEvent::ToolTip) {
        return QListView::viewportEvent(e);
    }
    const QHelpEvent* help = static_cast<QHelpEvent*>(e);
    const QModelIndex at = indexAt(help->pos());
    const Pane& p = panes_state().panes[pane];
    if (at.isValid() && at.row() < p.count) {
        RowTexts texts;
        row_texts(p.entries[at.row()], texts);
        const QRect row = visualRect(at);
        // The same width draw_item gives the name, so the tooltip appears just when the row shows
        // the name shortened. For a row from 0 to 400 with size_date_width 200, the column ends at
        // 196 and leaves 192 pixels.
        const int width = name_column_right(to_rect(row)) - (row.left() + 4);
        const QString whole = QString::fromUtf8(texts.name);
        if (shown_name(QFontMetrics(list_font()), texts.name, width) != whole) {
            QToolTip::showText(help->globalPos(), whole, viewport(), row);
            return true;
        }
    }
    QToolTip::hideText();
    e->ignore();
    return true;
}

// A press the drag rules take over never reaches the list box; the rest do.
void FileList::mousePressEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    // With Shift or Control held, list_button_down declines the press, which leaves extending the
    // selection to QListView.
    const bool shift_or_control = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
    if (e->button() != Qt::LeftButton || !list_button_down(pane, p.x(), p.y(), shift_or_control)) {
        QListView::mousePressEvent(e);
    }
}

// Qt goes on sending moves to the list where the button went down, even outside it, so the other
// list has to be looked for by screen position. With no press being followed the move goes to
// QListView.
void FileList::mouseMoveEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    if (!list_mouse_move(pane, p.x(), p.y(), over_other_list(pane, e->globalPosition()))) {
        QListView::mouseMoveEvent(e);
    }
}

void FileList::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton ||
        !list_button_up(pane, over_other_list(pane, e->globalPosition()))) {
        QListView::mouseReleaseEvent(e);
    }
}

// Calls QListView's handlers by name: going through this class's own mousePressEvent would hand
// the press back to the drag rules, which asked for this click. It carries no modifiers, so it
// selects the one entry as a plain click does.
void FileList::replay_click(int x, int y) {
    const QPointF at(x, y);
    const QPointF global = viewport()->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QListView::mousePressEvent(&press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QListView::mouseReleaseEvent(&release);
}

// Qt sends the second press of a double click here in place of mousePressEvent, so it starts no
// drag. The notification goes out wherever in the list the click fell, below the last row too.
void FileList::mouseDoubleClickEvent(QMouseEvent* e) {
    QListView::mouseDoubleClickEvent(e);
    events.notify(pane, LBN_DBLCLK);
}

void FileList::paintEvent(QPaintEvent* e) {
    QListView::paintEvent(e);
    // An empty list with the focus still shows the focus rectangle on its first row.
    if (items->rowCount({}) == 0 && hasFocus()) {
        QPainter painter(viewport());
        painter.setFont(list_font());
        // Item -1 matches no entry, so draw_item fills the row's background and draws the focus
        // rectangle without texts.
        draw_item({-1,
                   ODA_DRAWENTIRE,
                   ODS_FOCUS,
                   pane,
                   &painter,
                   {0, 0, viewport()->width(), panes_state().text_height + 2}});
    }
}

// Parent owns the list; panes_state just points to it until the destructor clears the entry. An id
// other than LIST_ID_OTHER gives pane 0. The hooks take the pane as an argument, so creating the
// second list sets the same ones again.
FileList* create_file_list(u16 id, QWidget* parent, ListEvents events) {
    const int pane = id == LIST_ID_OTHER ? 1 : 0;
    panes_state().file_lists[pane] = new FileList(pane, parent, events);
    panes_state().window_hooks.fill_list = fill_list;
    panes_state().window_hooks.focused_pane = focused_pane;
    panes_state().window_hooks.selected_items = selected_items;
    panes_state().window_hooks.caret_index = caret_index;
    panes_state().window_hooks.focus_list = focus_list;
    return panes_state().file_lists[pane];
}
