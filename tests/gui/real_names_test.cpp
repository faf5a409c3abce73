// Real names in the lists: a long UTF-8 name is drawn elided in the middle
// with its own characters, never as code page 437 would draw its bytes,
// and shows whole as the row's tooltip.
#include "window_fixture.h"

#include "panes/file_list_qt.h"
#include "panes/paint_qt.h"
#include "panes/pane.h"
#include "panes/panes_state.h"
#include "panes/window_hooks.h"
#include "platform/text.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QPalette>
#include <QTest>
#include <QToolTip>

#include <string>

namespace {

// 200 bytes with spaces and characters of two and three bytes in UTF-8 at
// both ends, which an elided name keeps.
const std::string LONG_NAME = [] {
    std::string name = "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC Holiday photo 2024 ";
    return name + std::string(193 - name.size(), 'x') + " \xE2\x82\xAC.jpg";
}();

FileEntry named_entry(const std::string& name) {
    FileEntry e{0x20, 0, 0, 3000, "", 1'600'000'000'000'000'000, 0644, true};
    copy_bounded(e.name, name.c_str(), sizeof e.name);
    return e;
}

class RealNamesInTheList : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        start();
        Pane& pane = panes_state().panes[0];
        pane.entries[0] = named_entry("short.txt");
        pane.entries[1] = named_entry(LONG_NAME);
        pane.count = 2;
        panes_state().window_hooks.fill_list(0);
        settle();
    }
    QWidget* viewport() const { return panes_state().file_lists[0]->viewport(); }
    int row_height() const { return panes_state().text_height + 2; }
    int name_clip() const { return viewport()->width() - panes_state().size_date_width - 4; }
};

TEST_F(RealNamesInTheList, ALongNameIsDrawnElidedInTheMiddleWithItsOwnCharacters) {
    const QImage drawn = viewport()->grab().toImage();
    // The row as the name elided to its column draws it, in the list's font and colours.
    const QString whole = QString::fromUtf8(LONG_NAME.c_str());
    const QFontMetrics metrics(list_font());
    const QString elided = metrics.elidedText(whole, Qt::ElideMiddle, name_clip() - 4);
    ASSERT_NE(elided, whole);
    ASSERT_TRUE(elided.startsWith(QString::fromUtf8("\xC3\xA9t\xC3\xA9 \xE2\x82\xAC")));
    ASSERT_TRUE(elided.endsWith(QString::fromUtf8("x \xE2\x82\xAC.jpg")));
    QImage expected(drawn.size(), drawn.format());
    expected.fill(QApplication::palette().color(QPalette::Active, QPalette::Base));
    {
        QPainter painter(&expected);
        painter.setFont(list_font());
        painter.setPen(QApplication::palette().color(QPalette::Active, QPalette::Text));
        painter.setClipRect(0, row_height(), name_clip(), row_height());
        painter.drawText(4, row_height() + 1 + painter.fontMetrics().ascent(), elided);
    }
    int differing = 0;
    int ink = 0;
    const QColor base = QApplication::palette().color(QPalette::Active, QPalette::Base);
    for (int y = row_height() + 2; y < 2 * row_height() - 2; ++y) {
        for (int x = 2; x < name_clip(); ++x) {
            differing += colour_distance(drawn.pixelColor(x, y), expected.pixelColor(x, y)) > 90;
            ink += colour_distance(drawn.pixelColor(x, y), base) > 90;
        }
    }
    EXPECT_GT(ink, 100);
    EXPECT_EQ(differing, 0);
}

TEST_F(RealNamesInTheList, AnElidedNameShowsWholeAsTheTooltip) {
    const QPoint in_long_row(20, row_height() + row_height() / 2);
    QHelpEvent over_long(QEvent::ToolTip, in_long_row, viewport()->mapToGlobal(in_long_row));
    QApplication::sendEvent(viewport(), &over_long);
    settle();
    EXPECT_TRUE(QToolTip::isVisible()) << QToolTip::text().toStdString();
    EXPECT_EQ(QToolTip::text().toStdString(), LONG_NAME);
    // A name that fits has none.
    const QPoint in_short_row(20, row_height() / 2);
    QHelpEvent over_short(QEvent::ToolTip, in_short_row, viewport()->mapToGlobal(in_short_row));
    QApplication::sendEvent(viewport(), &over_short);
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000));
}

} // namespace
