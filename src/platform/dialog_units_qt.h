#pragma once
// Dialog units: a quarter of the dialog font's average character width
// across, an eighth of its height down.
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
