// Every name whole on a desktop at twice the scale: the same widest rows,
// drawn at two device pixels to the pixel.
#include "gui/widest_rows.h"
#include "gui/window_fixture.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

using NamesAtTwiceTheScale = WindowTest;

TEST_F(NamesAtTwiceTheScale, EndBeforeTheSizeColumn) {
    start();
    ASSERT_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
    expect_whole_names_at_default_and_minimum_sizes();
}

} // namespace
