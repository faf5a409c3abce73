// What the About box and the Replace question share: a close button alone
// in the title bar, the dialog font, and their own timer that keeps the
// link served while they wait.
#include "window_fixture.h"

#include "link/engine.h"
#include "link/link_state.h"
#include "link/ports.h"
#include "platform/clock.h"
#include "shell/about_qt.h"
#include "shell/main_window_qt.h"
#include "shell/replace_qt.h"
#include "shell/shell.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QTimer>

#include <fcntl.h>
#include <functional>
#include <ostream>
#include <set>
#include <unistd.h>
#include <vector>

namespace {

struct Kind {
    const char* name;
    // Runs the dialog modally until it is closed.
    std::function<void()> run;
};

const Kind DIALOGS[] = {
    {"About", [] { show_about(); }},
    {"Replace", [] { show_replace(shell_state().main_window, {"A.TXT", false, {}, {}}); }},
};

void PrintTo(const Kind& kind, std::ostream* out) {
    *out << kind.name;
}

class Dialogs : public WindowTest, public testing::WithParamInterface<Kind> {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        start_on_a_port();
    }
    // Runs the dialog, calls look once it is up, and closes it.
    static void look_at(const std::function<void(QWidget*)>& look) {
        QTimer::singleShot(0, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            look(dialog);
            dialog->close();
        });
        GetParam().run();
    }
};

TEST_P(Dialogs, HaveACloseButtonAloneAndTheDialogFont) {
    Qt::WindowFlags flags;
    QFont font;
    bool fixed = false;
    look_at([&](QWidget* d) {
        flags = d->windowFlags();
        font = d->font();
        fixed = d->minimumSize() == d->maximumSize();
    });
    // Customised, so that the window manager is told exactly these.
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(fixed);
    // 8 points of the desktop's font, in either dialog.
    EXPECT_EQ(font.family(), QApplication::font().family());
    EXPECT_EQ(font.pointSize(), 8);
}

TEST_P(Dialogs, EveryTextFitsItsPlace) {
    std::vector<std::string> cut;
    look_at([&](QWidget* d) {
        for (QLabel* label : d->findChildren<QLabel*>()) {
            if (label->heightForWidth(label->width()) > label->height()) {
                cut.push_back(label->text().toStdString());
            }
        }
    });
    EXPECT_TRUE(cut.empty()) << cut.front();
}

// The sequence numbers of the keep-alives written to the line.
std::set<int> keep_alives(int master) {
    std::vector<u8> line;
    u8 buffer[4096];
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) {
        line.insert(line.end(), buffer, buffer + n);
    }
    std::set<int> seqs;
    for (size_t i = 0; i + 3 < line.size(); ++i) {
        // The two sync bytes, then the type and the sequence number.
        if (line[i] == 0xDE && line[i + 1] == 0xD1 && line[i + 2] == MSG_PING) {
            seqs.insert(line[i + 3]);
        }
    }
    return seqs;
}

TEST_P(Dialogs, TheirTimerServesTheLinkOneStepAtATime) {
    ASSERT_EQ(link_state().port_count, 1);
    fcntl(pty_master, F_SETFL, O_NONBLOCK);
    keep_alives(pty_master);
    // Leading a quiet link: the dialog's first step sends a keep-alive and
    // waits for its answer, which never comes, dispatching events meanwhile.
    link_state().connected = 1;
    link_state().is_leader = 1;
    link_state().last_frame_tick = Ticks(ticks_now() - 100);
    u8 busy_while_open = 0;
    QTimer::singleShot(1500, [&] {
        busy_while_open = link_state().busy_depth;
        QApplication::activeModalWidget()->close();
    });
    GetParam().run();
    // One keep-alive, sent again after each timeout, never a second beside it.
    EXPECT_EQ(keep_alives(pty_master).size(), 1u);
    // No command starts while the step waits for the other computer.
    EXPECT_EQ(busy_while_open, 1);
    EXPECT_EQ(link_state().busy_depth, 0);
    link_state().is_leader = 0;
    link_state().connected = 0;
}

INSTANTIATE_TEST_SUITE_P(Window, Dialogs, testing::ValuesIn(DIALOGS),
                         [](const testing::TestParamInfo<Kind>& p) { return p.param.name; });

using Edition = WindowTest;

TEST_F(Edition, TheWindowAndTheAboutBoxSayForLinuxWhileTheHelloSaysWhatPeersExpect) {
    start();
    EXPECT_EQ(shell_state().main_window->windowTitle(), "ZOLT Link for Linux");
    QStringList texts;
    QTimer::singleShot(0, [&] {
        QWidget* about = QApplication::activeModalWidget();
        for (QLabel* label : about->findChildren<QLabel*>()) {
            texts << label->text();
        }
        about->close();
    });
    show_about();
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_EQ(texts[0], "ZOLT Link for Linux, version 1.1");
    EXPECT_FALSE(texts.join(' ').contains("for Windows"));
    // The other editions know this one by the kind of Windows 3.1, which
    // they read masked with 3; bit 7 offers the extended link to a copy of
    // this program.
    EXPECT_EQ(link_state().hello[4] & 3, 1);
    EXPECT_EQ(link_state().hello[4] & ~3, 0x80);
}

} // namespace
