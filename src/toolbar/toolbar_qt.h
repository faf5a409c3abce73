#pragma once
// The toolbar window, ZoltLinkTool, and its tooltip window, ZoltLinkTip:
// they draw and forward their events to the toolbar's plain functions.
#include <QString>
#include <QWidget>

class ZoltLinkTool : public QWidget {
  public:
    explicit ZoltLinkTool(QWidget* client);
    ~ZoltLinkTool() override;

  protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    bool event(QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
};

class ZoltLinkTip : public QWidget {
  public:
    explicit ZoltLinkTip(QWidget* main_window);
    ~ZoltLinkTip() override;
    QString text;

  protected:
    void paintEvent(QPaintEvent* e) override;
};

// Makes the toolbar at 0, 0 of the main window's client area (the layout
// sizes it) and the hidden tooltip owned by the main window, and starts the
// toolbar's 100 ms timer.
ZoltLinkTool* create_toolbar(QWidget* client);
// Drops the image strips; the main window calls it when it is destroyed.
void free_toolbar_bitmaps();
// The display's bits per pixel.
int display_depth();
