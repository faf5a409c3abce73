/*
 * Builds a modal box of fixed size from a table of text rectangles and paints the logo under the
 * labels in its own paint handler, so the constructor sets up the widgets once and the logo is
 * drawn again at each repaint. A separate function passes the manual's man: address to the
 * desktop. Both free functions take the main window from the shell's state at the time of the
 * call.
 */
#include "shell/about_qt.h"

#include "shell/dialog_units_qt.h"
#include "shell/main_window_qt.h"
#include "shell/shell.h"

#include <QBitmap>
#include <QDesktopServices>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QUrl>

#include "res/logo.xpm"

namespace {

// Rectangles in dialog units inside the 200 by 140 box: 8 + 184 leaves a margin of 8 on the right,
// and the last row ends at 118, above the button at 122.
const struct {
    int x, y, width, height;
    const char* text;
} TEXTS[] = {
    {8, 62, 184, 10, "ZOLT Link for Linux, version 1.1"},
    {8, 76, 184, 18,
     "Copies files over a serial cable between Linux, MS-DOS, Windows 3.1, Windows 9x/XP and "
     "Windows 11."},
    {8, 98, 184, 10, "Written by the ZOLT Link developers."},
    {8, 108, 184, 10, "Free to use, copy and share."},
};

} // namespace

AboutDialog::AboutDialog(QWidget* owner) : ServedDialog(owner) {
    setWindowTitle(QStringLiteral("About ZOLT Link"));
    const DialogUnits units = dialog_units(font());
    setFixedSize(units.map(0, 0, 200, 140).size());
    for (const auto& t : TEXTS) {
        // A word joiner after each hyphen keeps "MS-DOS" on one line.
        QString text = QString::fromLatin1(t.text);
        text.replace(QLatin1Char('-'), QStringLiteral("-\u2060"));
        auto* label = new QLabel(text, this);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setWordWrap(true);
        label->setGeometry(units.map(t.x, t.y, t.width, t.height));
    }
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    // Centred: 75 + 50 + 75 is the box's width of 200.
    ok->setGeometry(units.map(75, 122, 50, 14));
    ok->setDefault(true);
    ok->setFocus(Qt::OtherFocusReason);
    connect(ok, &QPushButton::clicked, this, [this] { done(0); });
}

void AboutDialog::paintEvent(QPaintEvent*) {
    const QBitmap logo = QBitmap::fromImage(QImage(logo_xpm));
    // Without a usable logo the box still opens with its texts.
    if (logo.isNull()) {
        return;
    }
    QPainter dc(this);
    // The logo's black pixels in mid grey; its white pixels leave the
    // dialog's background as it is.
    dc.setBackgroundMode(Qt::TransparentMode);
    dc.setPen(QColor(128, 128, 128));
    dc.drawPixmap((width() - logo.width()) / 2, 12, logo);
}

void show_about() {
    AboutDialog about(shell_state().main_window);
    about.exec();
}

void open_manual() {
    if (!QDesktopServices::openUrl(QUrl(QStringLiteral("man:zoltlink(1)")))) {
        QMessageBox::information(shell_state().main_window, QStringLiteral("ZOLT Link Manual"),
                                 QStringLiteral("No viewer of manual pages could be started. "
                                                "Read the manual with the command: man zoltlink"));
    }
}
