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
