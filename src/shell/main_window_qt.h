#pragma once
// The main window: menu, accelerators, the client area with the pane
// headers and the status line, and the two file lists.
#include "platform/types.h"

#include <QMainWindow>
#include <QSize>
#include <QWidget>

class QAction;

class ClientArea : public QWidget {
  public:
    explicit ClientArea(QWidget* parent);

  protected:
    // A pane header's tooltip is the host directory it shows.
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
};

class MainWindow : public QMainWindow {
  public:
    MainWindow();
    ~MainWindow() override;
    ClientArea* const client;
    // The menu item of each command, by command - 100; null where none.
    QAction* menu_items[23] = {};
    // Starts the 55 ms timer that refreshes the looking status.
    void start_timer();

  protected:
    void closeEvent(QCloseEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void changeEvent(QEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void timerEvent(QTimerEvent* e) override;

  private:
    void build_menu();
    void build_accelerators();
    // The size that stands for an outer size of the Windows edition: that
    // size less the frame, or more where the lists need it for whole rows.
    QSize size_for(QSize outer) const;
    void apply_size_limits();
    int timer_id = 0;
};
