#pragma once
// The Replace question.
#include "platform/hooks.h"
#include "platform/types.h"
#include "shell/served_dialog_qt.h"

class ReplaceDialog : public ServedDialog {
  public:
    ReplaceDialog(QWidget* owner, const ReplaceQuestion& question);

  protected:
    // A button's letter alone answers, as in a message box.
    void keyPressEvent(QKeyEvent* e) override;
};

// The question for one file, over owner: a ReplaceChoice, Cancel also for
// Esc and the close button.
u8 show_replace(QWidget* owner, const ReplaceQuestion& question);
