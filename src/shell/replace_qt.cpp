#include "shell/replace_qt.h"

#include "files/words.h"
#include "platform/hooks.h"
#include "shell/dialog_units_qt.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStringList>

namespace {

// In tab order; the first is the default button. Positions in dialog units.
const struct {
    int x, width;
    const char* text;
    int result;  // the dialog's result, a ReplaceChoice
    Qt::Key key; // the letter that answers alone
} BUTTONS[] = {
    {10, 36, "&Yes", REPLACE_ANSWER_YES, Qt::Key_Y},
    {50, 36, "&No", REPLACE_ANSWER_NO, Qt::Key_N},
    {90, 46, "Yes to &all", REPLACE_ANSWER_YES_TO_ALL, Qt::Key_A},
    {140, 40, "&Skip all", REPLACE_ANSWER_SKIP_ALL, Qt::Key_S},
    {184, 36, "Cancel", REPLACE_ANSWER_CANCEL, Qt::Key_C},
};

// The question's text takes up to three lines, the two files' facts one each.
constexpr int TEXT_HEIGHT = 42;
constexpr int BUTTON_TOP = TEXT_HEIGHT + 18;

// Each line's last two words are bound, so that wrapping never leaves one
// word on a line of its own.
QString bind_last_words(const QString& text) {
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        const qsizetype last = line.lastIndexOf(QLatin1Char(' '));
        if (last > 0) {
            line[last] = QChar::Nbsp;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

ReplaceDialog::ReplaceDialog(QWidget* owner, const ReplaceQuestion& question)
    : ServedDialog(owner) {
    setWindowTitle(QStringLiteral("Replace this file?"));
    const DialogUnits units = dialog_units(font());
    setFixedSize(units.map(0, 0, 230, BUTTON_TOP + 22).size());
    char text[340];
    replace_question_text(question, text, sizeof text);
    auto* label = new QLabel(bind_last_words(QString::fromUtf8(text)), this);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(units.map(10, 8, 210, TEXT_HEIGHT));
    for (const auto& b : BUTTONS) {
        auto* button = new QPushButton(QString::fromLatin1(b.text), this);
        button->setGeometry(units.map(b.x, BUTTON_TOP, b.width, 14));
        const int result = b.result;
        connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
        if (&b == BUTTONS) {
            button->setDefault(true);
            button->setFocus(Qt::OtherFocusReason);
        }
    }
}

void ReplaceDialog::keyPressEvent(QKeyEvent* e) {
    if (e->modifiers() == Qt::NoModifier) {
        for (const auto& b : BUTTONS) {
            if (e->key() == b.key) {
                done(b.result);
                return;
            }
        }
    }
    ServedDialog::keyPressEvent(e);
}

u8 show_replace(QWidget* owner, const ReplaceQuestion& question) {
    ReplaceDialog dialog(owner, question);
    // Esc and the close button reject the dialog, with the result of Cancel.
    return static_cast<u8>(dialog.exec());
}
