#pragma once
// The About box: the program's name and edition under a logo.
#include <QDialog>

class AboutDialog : public QDialog {
  public:
    explicit AboutDialog(QWidget* owner);

  protected:
    void paintEvent(QPaintEvent* e) override;
};

// Runs the About box modally over the main window.
void show_about();
