#pragma once
// The About box: the program's name and edition under a logo.
#include "shell/served_dialog_qt.h"

class AboutDialog : public ServedDialog {
  public:
    explicit AboutDialog(QWidget* owner);

  protected:
    void paintEvent(QPaintEvent* e) override;
};

// Runs the About box modally over the main window.
void show_about();
// Opens the manual page zoltlink(1) in the desktop's viewer of man: pages;
// without one, says how to read it in a terminal.
void open_manual();
