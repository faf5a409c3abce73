/*
 * Joins the drag rules, which make no Qt calls, to the two list widgets. The rules reach the
 * functions here through the hooks in panes_state: some answer questions about a list, others
 * replay a click or change the pointer. install_drag_and_drop must run before the first drag, as
 * it fills the hooks and builds the cursors they use. A drop from a file manager goes another way:
 * drop_files_of turns its files into DOS paths and queues the copy.
 */
#include "panes/drag_qt.h"

#include "panes/drag.h"
#include "panes/file_list_qt.h"
#include "panes/pane.h"
#include "panes/panes_state.h"
#include "panes/window_hooks.h"
#include "platform/dosfs.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QPixmap>
#include <QUrl>

#include <optional>
#include <string>
#include <vector>

#include "res/drag.xpm"
#include "res/nodrop.xpm"

namespace {

// Empty until install_drag_and_drop, because a QPixmap needs the running application and can't be
// built with the program's static data.
std::optional<QCursor> drag_cursor, no_drop_cursor;

Rect list_client(int pane) {
    const QWidget* client = panes_state().file_lists[pane]->viewport();
    return {0, 0, client->width(), client->height()};
}

// The row at the top edge, which press_on_item adds to y divided by the row height: with rows of
// 18 pixels and row 5 on top, a press at y 40 is on row 2 + 5 = 7. An empty list has no row there
// and gives 0.
int top_index(int pane) {
    const QModelIndex top = panes_state().file_lists[pane]->indexAt(QPoint(0, 0));
    return top.isValid() ? top.row() : 0;
}

bool item_selected(int pane, int index) {
    FileList* list = panes_state().file_lists[pane];
    return list->selectionModel()->isSelected(list->items->index(index));
}

void replay_click(int pane, int x, int y) {
    panes_state().file_lists[pane]->replay_click(x, y);
}

// Qt keeps override cursors on a stack, so the old one is popped before another is pushed and at
// most one of ours is on it. shown_cursor remembers which, and the repeated calls during a mouse
// move return at once.
void set_drag_cursor(u8 shape) {
    if (shape == panes_state().shown_cursor) {
        return;
    }
    if (panes_state().shown_cursor != CURSOR_ARROW) {
        QGuiApplication::restoreOverrideCursor();
    }
    panes_state().shown_cursor = shape;
    if (shape != CURSOR_ARROW) {
        QGuiApplication::setOverrideCursor(shape == CURSOR_DRAG ? *drag_cursor : *no_drop_cursor);
    }
}

} // namespace

void install_drag_and_drop() {
    drag_cursor.emplace(QPixmap(drag_xpm), 0, 0);
    no_drop_cursor.emplace(QPixmap(nodrop_xpm), 15, 15);
    panes_state().window_hooks.list_client = list_client;
    panes_state().window_hooks.top_index = top_index;
    panes_state().window_hooks.item_selected = item_selected;
    panes_state().window_hooks.replay_click = replay_click;
    panes_state().window_hooks.set_drag_cursor = set_drag_cursor;
}

void remove_drag_and_drop() {
    // Goes first: ending a drag puts the arrow back through the hook that is taken away below.
    end_drag();
    // A fresh WindowHooks holds the initial value of each hook, to which these five return.
    const WindowHooks none;
    panes_state().window_hooks.list_client = none.list_client;
    panes_state().window_hooks.top_index = none.top_index;
    panes_state().window_hooks.item_selected = none.item_selected;
    panes_state().window_hooks.replay_click = none.replay_click;
    panes_state().window_hooks.set_drag_cursor = none.set_drag_cursor;
    drag_cursor.reset();
    no_drop_cursor.reset();
}

bool over_other_list(int pane, const QPointF& global) {
    const QWidget* other = panes_state().file_lists[1 - pane];
    // widgetAt gives the innermost widget, for a list usually its viewport, hence the test for an
    // ancestor too.
    const QWidget* under = QApplication::widgetAt(global.toPoint());
    return other && under && (under == other || other->isAncestorOf(under));
}

bool carries_files(const QMimeData* data) {
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) {
            return true;
        }
    }
    return false;
}

void drop_files_of(const QMimeData* data) {
    std::vector<std::string> paths;
    for (const QUrl& url : data->urls()) {
        char dos[260];
        // A file outside every drive of this computer has no DOS path to send from.
        if (url.isLocalFile() &&
            dos_path_from_host(QFile::encodeName(url.toLocalFile()).constData(), dos) > 0) {
            paths.emplace_back(dos);
        }
    }
    // The copy runs after the drop has been answered, so that the file
    // manager is not kept waiting for it.
    QMetaObject::invokeMethod(
        qApp,
        [paths] {
            // The pointers lead into the lambda's own copy of the paths, so they hold just for
            // this call. If no file had a DOS path, the count passed is 0.
            std::vector<const char*> list;
            for (const std::string& p : paths) {
                list.push_back(p.c_str());
            }
            drop_on_window(list.data(), static_cast<int>(list.size()));
        },
        Qt::QueuedConnection);
}
