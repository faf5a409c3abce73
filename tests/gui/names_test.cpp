// Every name whole: at the default size and the minimum of the window, with
// the desktop's font and with a 12-point one, the widest names end where
// they end in a list wide enough for anything.
#include "gui/widest_rows.h"
#include "window_fixture.h"

#include <QApplication>
#include <QFont>

namespace {

// The desktop's font at its own size (0) or at the given point size.
class Names : public WindowTest, public testing::WithParamInterface<int> {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        desktop_font = QApplication::font();
        if (GetParam()) {
            QFont larger = desktop_font;
            larger.setPointSize(GetParam());
            QApplication::setFont(larger);
        }
        start();
    }
    void TearDown() override {
        WindowTest::TearDown();
        QApplication::setFont(desktop_font);
    }
    QFont desktop_font;
};

TEST_P(Names, EndBeforeTheSizeColumn) {
    expect_whole_names_at_default_and_minimum_sizes();
}

INSTANTIATE_TEST_SUITE_P(Window, Names, testing::Values(0, 12),
                         [](const testing::TestParamInfo<int>& p) {
                             return p.param ? std::to_string(p.param) + "Points" : "DesktopFont";
                         });

} // namespace
