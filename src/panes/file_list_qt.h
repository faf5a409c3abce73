#pragma once
// The two file lists: owner-drawn list boxes of fixed rows whose items are
// the indexes of their pane's entries, with a list box's extended selection.
#include "platform/types.h"

#include <QAbstractItemDelegate>
#include <QAbstractListModel>
#include <QListView>

class FileListModel : public QAbstractListModel {
  public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Makes the model hold exactly count items.
    void reset_items(int count);

  private:
    int items = 0;
};

class FileRowDelegate : public QAbstractItemDelegate {
  public:
    FileRowDelegate(int pane_number, QObject* parent)
        : QAbstractItemDelegate(parent), pane(pane_number) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  private:
    int pane;
};

// What a list passes on to the window that holds it: a list key (VK_BACK,
// ...), answered KEY_HANDLED or KEY_DEFAULT, and a notification (LBN_DBLCLK).
struct ListEvents {
    int (*key)(int pane, u16 key);
    void (*notify)(int pane, u16 notification);
};

class FileList : public QListView {
  public:
    FileList(int pane, QWidget* parent, ListEvents events);
    ~FileList() override;
    const int pane;
    const ListEvents events;
    FileListModel* const items;
    // The list's own handling of a plain click at x, y: press and release.
    void replay_click(int x, int y);

  protected:
    bool event(QEvent* e) override;
    // A name cut short in its row shows whole as the row's tooltip.
    bool viewportEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
};

// The pane's list by control identifier (200 pane 0, 201 pane 1), as a
// child of parent, passing its keys and notifications to events.
FileList* create_file_list(u16 id, QWidget* parent, ListEvents events);
