#pragma once
// The program's modal dialogs: while one waits for the user, its own 55 ms
// timer keeps the link served, so that no dialog lets the connection drop.
// They have a close button in their title bar and nothing else, and the
// dialog font.
#include <QDialog>

class ServedDialog : public QDialog {
  public:
    explicit ServedDialog(QWidget* owner);

  protected:
    void timerEvent(QTimerEvent* e) override;
};
