#pragma once
// The lists' side of dragging entries from one list onto the other, and
// the drop of files from a file manager onto the main window.
class QMimeData;
class QPointF;

// Loads the drag and no-drop cursors and connects the lists' drag hooks;
// undone when the main window goes.
void install_drag_and_drop();
void remove_drag_and_drop();

// Whether the pointer at a screen position is over the other pane's list.
bool over_other_list(int pane, const QPointF& global);

// A drag of data over the main window: whether it carries local files.
bool carries_files(const QMimeData* data);
// The files of a drop, as this computer's DOS paths, are sent into the
// directory pane 1 shows once the drop has been taken.
void drop_files_of(const QMimeData* data);
