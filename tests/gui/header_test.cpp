// Pane 0's header: the host directory beside the DOS path and as the
// header's tooltip; the pane lists through the DOS view, so the drives'
// rule for hidden files holds in the window as for the other computer.
#include "window_fixture.h"

#include "panes/paint_qt.h"
#include "panes/pane.h"
#include "panes/panes_state.h"
#include "panes/window_hooks.h"
#include "platform/dosfs.h"
#include "platform/text.h"
#include "shell/main_window_qt.h"
#include "shell/shell.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPalette>
#include <QTest>
#include <QToolTip>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

namespace {

class Header : public WindowTest {
  protected:
    // Pane 0 opened on a host directory below dir, by its DOS path.
    void open_host(const std::string& below) {
        char path[260];
        ASSERT_GT(dos_path_from_host((dir + "/" + below).c_str(), path), 0);
        copy_bounded(panes_state().panes[0].path, path, 260);
        list_pane(0);
        settle();
    }
    // The tooltip shown for a hover at the middle of a pane's header.
    static QString tooltip_over(int pane) {
        // A tooltip fades out after its hiding is asked for.
        QToolTip::hideText();
        for (int waited = 0; QToolTip::isVisible() && waited < 5000; waited += 20) {
            QTest::qWait(20);
        }
        ClientArea* client = shell_state().main_window->client;
        const QPoint at = to_qrect(panes_state().panes[pane].header).center();
        QHelpEvent help(QEvent::ToolTip, at, client->mapToGlobal(at));
        QApplication::sendEvent(client, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }
};

TEST_F(Header, TheTooltipOfThisComputersHeaderIsTheHostDirectory) {
    start();
    // A name the DOS view shows under an alias: the real one is told.
    make_dir("My Documents");
    open_host("My Documents");
    EXPECT_NE(std::string(panes_state().panes[0].path).find('~'), std::string::npos);
    EXPECT_EQ(pane_host_directory(0), dir + "/My Documents");
    EXPECT_EQ(tooltip_over(0).toStdString(), dir + "/My Documents");
    // The other computer's directories are not this computer's to show.
    copy_bounded(panes_state().panes[1].path, panes_state().panes[0].path, 260);
    EXPECT_EQ(pane_host_directory(1), "");
    EXPECT_EQ(tooltip_over(1), QString());
    // The drive list has no directory.
    panes_state().panes[0].path[0] = 0;
    EXPECT_EQ(tooltip_over(0), QString());
}

TEST_F(Header, TheHostDirectoryStandsBesideThePathAsFarAsItFits) {
    start();
    const QFontMetrics metrics(list_font());
    const QString path = "C:\\TMP\\MYD~K3F9";
    const QString host = "/tmp/zg123456/My Documents";
    const QString whole = path + "  (" + host + ")";
    const int full = metrics.horizontalAdvance(whole);
    const struct {
        int width;
        const char* starts;
        const char* ends;
        bool host_shown;
        bool elided;
    } cases[] = {
        {full, "C:\\TMP\\MYD~K3F9  (/tmp/", "Documents)", true, false},
        // The directory loses its middle, the path stays whole.
        {full - metrics.horizontalAdvance("zg123456"), "C:\\TMP\\MYD~K3F9  (/", "s)", true, true},
        // No room for the directory: the path as the header elides it.
        {metrics.horizontalAdvance(path), "C:\\TMP\\MYD~K3F9", "MYD~K3F9", false, false},
        {metrics.horizontalAdvance("C:\\\u2026\\MYD~K3F9"), "C:\\\u2026", "\\MYD~K3F9", false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const QString shown = path_with_host_title(metrics, path, host, c.width);
        EXPECT_LE(metrics.horizontalAdvance(shown), c.width) << shown.toStdString();
        EXPECT_TRUE(shown.startsWith(QString::fromUtf8(c.starts))) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QString::fromUtf8(c.ends))) << shown.toStdString();
        EXPECT_EQ(shown.contains('('), c.host_shown) << shown.toStdString();
        EXPECT_EQ(shown.contains(QChar(0x2026)), c.elided) << shown.toStdString();
    }
    EXPECT_EQ(path_with_host_title(metrics, path, QString(), full), path);
}

TEST_F(Header, ThePaintedHeaderReachesFurtherWithTheHostDirectory) {
    start();
    make_dir("docs");
    open_host("docs");
    const Rect h = panes_state().panes[0].header;
    const QColor face = QApplication::palette().color(QPalette::Active, QPalette::Button);
    // The rightmost ink of the title's left half, which the free space
    // at the right does not reach.
    const auto title_end = [&] {
        panes_state().window_hooks.invalidate_window();
        const QImage image = grab_client();
        int last = -1;
        for (int x = h.left; x < (h.left + h.right) / 2; ++x) {
            for (int y = h.top + 1; y < h.top + panes_state().text_height + 4; ++y) {
                if (colour_distance(image.pixelColor(x, y), face) > 90) {
                    last = x;
                }
            }
        }
        return last;
    };
    const int with_host = title_end();
    std::filesystem::remove(dir + "/docs");
    ASSERT_EQ(pane_host_directory(0), "");
    const int path_alone = title_end();
    EXPECT_GT(path_alone, h.left);
    EXPECT_GT(with_host, path_alone + 20);
}

// The home drive C: (dir) with two dotfiles and a plain file.
class HomeDrive : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        write_setting("C", "~", "Drives");
        make_file(".profile");
        make_dir(".config");
        make_file("notes.txt");
    }
    // The names pane 0 lists in C:\.
    std::set<std::string> listing() {
        const char* home = std::getenv("HOME");
        const std::string saved = home ? home : "";
        setenv("HOME", dir.c_str(), 1);
        std::set<std::string> names;
        start();
        copy_bounded(panes_state().panes[0].path, "C:\\", 260);
        list_pane(0);
        for (u16 i = 0; i < panes_state().panes[0].count; ++i) {
            names.insert(panes_state().panes[0].entries[i].name);
        }
        setenv("HOME", saved.c_str(), 1);
        return names;
    }
};

TEST_F(HomeDrive, ItsDotfilesAreNotListedByDefault) {
    EXPECT_EQ(listing(), (std::set<std::string>{"..", "notes.txt"}));
}

TEST_F(HomeDrive, ItsDotfilesAreListedUnderAliasesWhenHiddenShowsThem) {
    write_setting("Hidden", "C", "Drives");
    const std::set<std::string> names = listing();
    EXPECT_EQ(names.size(), 4u);
    EXPECT_EQ(names.count("notes.txt"), 1u);
    EXPECT_EQ(names.count(".."), 1u);
    // The others are aliases: no DOS name begins with a dot.
    for (const std::string& name : names) {
        EXPECT_TRUE(name == ".." || name[0] != '.') << name;
    }
}

} // namespace
