#include "shell/replace_qt.h"

#include "platform/hooks.h"
#include "platform/text.h"
#include "shell/dialog_units_qt.h"

#include <QLabel>
#include <QPushButton>

#include <cstdio>

namespace {

// In tab order; the first is the default button. Positions in dialog units.
const struct {
    int x, width;
    const char* text;
    int result; // the dialog's result, a ReplaceChoice
} BUTTONS[] = {
    {10, 36, "&Yes", REPLACE_ANSWER_YES},
    {50, 36, "&No", REPLACE_ANSWER_NO},
    {90, 46, "Yes to &all", REPLACE_ANSWER_YES_TO_ALL},
    {140, 40, "&Skip all", REPLACE_ANSWER_SKIP_ALL},
    {184, 36, "Cancel", REPLACE_ANSWER_CANCEL},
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
        connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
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
