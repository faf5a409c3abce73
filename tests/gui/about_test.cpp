// The About box: its ways of ending, and the logo in mid grey over the
// dialog's own background.
#include "window_fixture.h"

#include "shell/commands.h"
#include "shell/main_window_qt.h"
#include "shell/shell.h"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextLayout>
#include <QTimer>

#include <functional>

#include "res/logo.xpm"

namespace {

using About = WindowTest;

// Runs command 106 and, once the box is up, act on it; true when the box
// ended by that action.
bool run_about(const std::function<void(QDialog*)>& act) {
    bool acted = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (box) {
            acted = true;
            act(box);
        }
    });
    // Should the action not end the box, end it anyway so the test goes on.
    // The timer ends with the call, so that it cannot reach a later test.
    bool forced = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            forced = true;
            box->close();
        }
    });
    guard.start(10000);
    shell_state().main_window->menu_items[CMD_ABOUT - 100]->trigger();
    return acted && !forced;
}

TEST_F(About, EndsByEscEnterOkAndClose) {
    start();
    const struct {
        const char* how;
        std::function<void(QDialog*)> act;
    } ways[] = {
        {"Esc", [](QDialog* box) { QTest::keyClick(box, Qt::Key_Escape); }},
        {"Enter", [](QDialog* box) { QTest::keyClick(box->focusWidget(), Qt::Key_Return); }},
        {"OK",
         [](QDialog* box) { QTest::mouseClick(box->findChild<QPushButton*>(), Qt::LeftButton); }},
        {"Close", [](QDialog* box) { box->close(); }},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.how);
        EXPECT_TRUE(run_about(w.act));
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

TEST_F(About, LogoIsMidGreyWithItsWhitePixelsTransparent) {
    start();
    QImage shot;
    QColor background;
    int width = 0;
    EXPECT_TRUE(run_about([&](QDialog* box) {
        shot = box->grab().toImage();
        background = box->palette().color(QPalette::Window);
        width = box->width();
        box->accept();
    }));
    const QImage logo(logo_xpm);
    ASSERT_EQ(logo.size(), QSize(232, 76));
    const int left = (width - 232) / 2;
    int grey = 0;
    for (int y = 0; y < 76; ++y) {
        for (int x = 0; x < 232; ++x) {
            const bool black = qGray(logo.pixel(x, y)) < 128;
            const QColor expected = black ? QColor(128, 128, 128) : background;
            ASSERT_EQ(shot.pixelColor(left + x, 12 + y), expected) << x << "," << y;
            grey += black;
        }
    }
    EXPECT_GT(grey, 500);
    // Nothing of the logo outside its place.
    for (int x = 0; x < width; ++x) {
        EXPECT_EQ(shot.pixelColor(x, 11), background) << x;
    }
}

// The lines a label's text wraps to at its width, as QLabel breaks them.
QStringList wrapped_lines(const QLabel* label) {
    QTextLayout layout(label->text(), label->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(label->contentsRect().width());
        lines << label->text().mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return lines;
}

TEST_F(About, NoNameBreaksAcrossLinesAtItsHyphen) {
    start();
    QStringList lines;
    EXPECT_TRUE(run_about([&](QDialog* box) {
        for (const QLabel* label : box->findChildren<QLabel*>()) {
            lines << wrapped_lines(label);
        }
        box->accept();
    }));
    ASSERT_GT(lines.size(), 4);
    for (QString line : lines) {
        line.remove(QChar(0x2060));
        EXPECT_FALSE(line.trimmed().endsWith(QLatin1Char('-'))) << line.toStdString();
    }
    // The box still says the name as it is spelt.
    EXPECT_TRUE(lines.join(QString()).remove(QChar(0x2060)).contains(QStringLiteral("MS-DOS")));
}

} // namespace
