#pragma once
// The Replace question.
#include "platform/types.h"
#include "shell/served_dialog_qt.h"

class ReplaceDialog : public ServedDialog {
  public:
    // name: the file's name in the OEM code page.
    ReplaceDialog(QWidget* owner, const char* name);
};

// The question for one file, over owner: a ReplaceChoice, Cancel also for
// Esc and the close button.
u8 show_replace(QWidget* owner, const char* name);
