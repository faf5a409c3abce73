#pragma once
// The Replace question: a modal dialog that keeps the link alive while it
// waits for the user.
#include "platform/types.h"

#include <QDialog>

class ReplaceDialog : public QDialog {
  public:
    // name: the file's name in the OEM code page.
    ReplaceDialog(QWidget* owner, const char* name);

  protected:
    void timerEvent(QTimerEvent* e) override;
};

// The question for one file, over owner: 'Y', 'N', or 0 for Cancel and Esc.
u8 show_replace(QWidget* owner, const char* name);
