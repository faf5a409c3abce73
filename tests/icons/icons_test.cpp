// The desktop's icons: each size is one of the drawings enlarged by whole
// pixels, every pixel of the drawing a square block of one colour, the
// transparent background kept.
#include "res/icon.xpm"
#include "res/icon16.xpm"
#include "res/icon48.xpm"

#include <QImage>
#include <gtest/gtest.h>

#include <string>

namespace {

QImage installed_icon(int size) {
    const std::string path = std::string(ZL_BINARY_DIR "/share/icons/hicolor/") +
                             std::to_string(size) + "x" + std::to_string(size) +
                             "/apps/zoltlink.png";
    return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_ARGB32);
}

// Counts the pixels of icon that differ from drawing enlarged to its size.
int pixels_off(const QImage& icon, const QImage& drawing) {
    const int factor = icon.width() / drawing.width();
    int off = 0;
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x) {
            off += icon.pixel(x, y) != drawing.pixel(x / factor, y / factor);
        }
    }
    return off;
}

TEST(Icons, EverySizeIsADrawingEnlargedByWholePixels) {
    const QImage drawing16 = QImage(icon16_xpm).convertToFormat(QImage::Format_ARGB32);
    const QImage drawing32 = QImage(icon_xpm).convertToFormat(QImage::Format_ARGB32);
    const QImage drawing48 = QImage(icon48_xpm).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(drawing16.width(), 16);
    ASSERT_EQ(drawing32.width(), 32);
    ASSERT_EQ(drawing48.width(), 48);
    const struct {
        int size;
        const QImage& drawing;
    } cases[] = {{16, drawing16}, {32, drawing32},  {48, drawing48},
                 {64, drawing32}, {128, drawing32}, {256, drawing32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const QImage icon = installed_icon(c.size);
        ASSERT_EQ(icon.size(), QSize(c.size, c.size));
        EXPECT_EQ(pixels_off(icon, c.drawing), 0);
        // The corner is background: transparent, not filled in.
        EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
    }
}

// The sizes a desktop shows most, drawn for themselves, keep the margin of
// the freedesktop themes' icons: nothing in the outer pixel at 16, the
// outer three at 48.
TEST(Icons, TheSmallSizesKeepAClearMargin) {
    const struct {
        int size;
        int margin;
    } cases[] = {{16, 1}, {48, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const QImage icon = installed_icon(c.size);
        ASSERT_EQ(icon.size(), QSize(c.size, c.size));
        int inked = 0;
        for (int y = 0; y < c.size; ++y) {
            for (int x = 0; x < c.size; ++x) {
                const bool in_margin = x < c.margin || y < c.margin || x >= c.size - c.margin ||
                                       y >= c.size - c.margin;
                const bool ink = qAlpha(icon.pixel(x, y)) != 0;
                EXPECT_FALSE(in_margin && ink) << x << "," << y;
                inked += ink;
            }
        }
        // The drawing fills its canvas within the margin, not a corner of it.
        EXPECT_GT(inked, c.size * c.size / 3);
    }
}

// The 48-pixel icon is a drawing of its own, not the 16-pixel one enlarged.
TEST(Icons, FortyEightPixelsIsNoEnlargedSixteen) {
    const QImage drawing16 = QImage(icon16_xpm).convertToFormat(QImage::Format_ARGB32);
    const QImage icon = installed_icon(48);
    ASSERT_EQ(icon.size(), QSize(48, 48));
    EXPECT_GT(pixels_off(icon, drawing16), 48 * 48 / 10);
}

} // namespace
