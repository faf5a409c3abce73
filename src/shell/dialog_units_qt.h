#pragma once
// The dialogs' font, and dialog units: a quarter of the dialog font's
// average character width across, an eighth of its height down.
#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QRect>
#include <QString>

struct DialogUnits {
    int x, y;
    QRect map(int left, int top, int width, int height) const {
        return QRect(left * x / 4, top * y / 8, width * x / 4, height * y / 8);
    }
};

inline DialogUnits dialog_units(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {(letters / 26 + 1) / 2, metrics.height()};
}

// 8 points of the desktop's general font.
inline QFont dialog_font() {
    QFont font = QApplication::font();
    font.setPointSize(8);
    return font;
}
