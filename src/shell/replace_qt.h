#pragma once
// The Replace question.
#include "shell/served_dialog_qt.h"
#include "platform/types.h"

class ReplaceDialog : public ServedDialog {
  public:
    // name: the file's name in the OEM code page.
    ReplaceDialog(QWidget* owner, const char* name);
};

// The question for one file, over owner: 'Y', 'N', or 0 for Cancel, Esc
// and the close button.
u8 show_replace(QWidget* owner, const char* name);
