#pragma once
// The Replace question.
#include "platform/types.h"
#include "shell/served_dialog_qt.h"

class ReplaceDialog : public ServedDialog {
  public:
    // name: the file's name in the OEM code page.
    ReplaceDialog(QWidget* owner, const char* name);
};

// The question for one file: 'Y', 'N', or 0 for Cancel, Esc and the close
// button. Installed as ui_hooks.ask_replace.
u8 show_replace(const char* name);
