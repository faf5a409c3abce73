#include "shell/replace_qt.h"

#include "files/copy.h"
#include "shell/dialog_units_qt.h"
#include "platform/text.h"

#include <QLabel>
#include <QPushButton>

#include <cstdio>

namespace {

// In tab order; the first is the default button. Positions in dialog units.
const struct {
    int x, width;
    const char* text;
    int result;    // the dialog's result
    u8 remembered; // replace_all for the rest of the copy operation, or 0
} BUTTONS[] = {
    {10, 36, "&Yes", 'Y', 0},         {50, 36, "&No", 'N', 0},   {90, 46, "Yes to &all", 'Y', 'Y'},
    {140, 40, "&Skip all", 'N', 'N'}, {184, 36, "Cancel", 0, 0},
};

} // namespace

ReplaceDialog::ReplaceDialog(QWidget* owner, const char* name) : ServedDialog(owner) {
    setWindowTitle(QStringLiteral("Replace this file?"));
    const DialogUnits units = dialog_units(font());
    setFixedSize(units.map(0, 0, 230, 66).size());
    char shown[260];
    copy_oem_to_ansi(shown, name, sizeof shown);
    char text[340];
    std::snprintf(text, sizeof text,
                  "\"%s\" is on the other side already, and it is different. Replace it?", shown);
    auto* label = new QLabel(QString::fromUtf8(text), this);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(units.map(10, 8, 210, 26));
    for (const auto& b : BUTTONS) {
        auto* button = new QPushButton(QString::fromLatin1(b.text), this);
        button->setGeometry(units.map(b.x, 44, b.width, 14));
        const int result = b.result;
        const u8 remembered = b.remembered;
        connect(button, &QPushButton::clicked, this, [this, result, remembered] {
            if (remembered) {
                replace_all = remembered;
            }
            done(result);
        });
        if (&b == BUTTONS) {
            button->setDefault(true);
            button->setFocus(Qt::OtherFocusReason);
        }
    }
}

u8 show_replace(QWidget* owner, const char* name) {
    ReplaceDialog dialog(owner, name);
    // Esc and the close button reject the dialog, with the result of Cancel.
    return static_cast<u8>(dialog.exec());
}
