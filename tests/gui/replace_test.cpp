// The Replace question: its five answers, Esc and Enter, what it remembers
// for the rest of the copy, and its text.
#include "window_fixture.h"

#include "files/copy.h"
#include "files/replace_qt.h"
#include "link/engine.h"
#include "link/ports.h"
#include "platform/clock.h"
#include "platform/hooks.h"
#include "shell/main_window_qt.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <functional>
#include <set>
#include <unistd.h>
#include <vector>

namespace {

class Replace : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        write_setting("COM1", open_pty().c_str(), "Ports");
        write_setting("Port", "1");
        start();
        replace_all = 0;
    }
    void TearDown() override {
        replace_all = 0;
        WindowTest::TearDown();
    }
};

QPushButton* button(QWidget* dialog, const char* text) {
    for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
        if (b->text() == QLatin1String(text)) {
            return b;
        }
    }
    return nullptr;
}

// Asks about name through the copy engine's ask_replace and acts on the
// dialog once it is up; the answer, -1 when no dialog came, -2 when the
// action did not end it.
int ask_and(const char* name, const std::function<void(QWidget*)>& act) {
    bool shown = false;
    QTimer::singleShot(0, [&] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            shown = true;
            act(dialog);
        }
    });
    bool forced = false;
    QTimer::singleShot(5000, [&] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            forced = true;
            dialog->close();
        }
    });
    const u8 answer = ask_replace(name);
    return forced ? -2 : shown ? answer : -1;
}

TEST_F(Replace, EachAnswerAndWhatItRemembers) {
    const struct {
        const char* how;
        std::function<void(QWidget*)> act;
        int answer;
        u8 remembered;
    } cases[] = {
        {"Yes", [](QWidget* d) { QTest::mouseClick(button(d, "&Yes"), Qt::LeftButton); }, 'Y', 0},
        {"No", [](QWidget* d) { QTest::mouseClick(button(d, "&No"), Qt::LeftButton); }, 'N', 0},
        {"Yes to all",
         [](QWidget* d) { QTest::mouseClick(button(d, "Yes to &all"), Qt::LeftButton); }, 'Y', 'Y'},
        {"Skip all", [](QWidget* d) { QTest::mouseClick(button(d, "&Skip all"), Qt::LeftButton); },
         'N', 'N'},
        {"Cancel", [](QWidget* d) { QTest::mouseClick(button(d, "Cancel"), Qt::LeftButton); }, 0,
         0},
        {"Esc", [](QWidget* d) { QTest::keyClick(d, Qt::Key_Escape); }, 0, 0},
        {"Enter", [](QWidget* d) { QTest::keyClick(d->focusWidget(), Qt::Key_Return); }, 'Y', 0},
        {"Alt+N",
         [](QWidget* d) {
             EXPECT_TRUE(activate(d));
             QTest::keyClick(d, Qt::Key_N, Qt::AltModifier);
         },
         'N', 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        replace_all = 0;
        EXPECT_EQ(ask_and("A.TXT", c.act), c.answer);
        EXPECT_EQ(replace_all, c.remembered);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

TEST_F(Replace, ARememberedAnswerAsksNoMore) {
    for (u8 remembered : {u8('Y'), u8('N')}) {
        replace_all = remembered;
        EXPECT_EQ(ask_and("A.TXT", [](QWidget* d) { d->close(); }), -1);
        EXPECT_EQ(ask_replace("A.TXT"), remembered);
    }
}

TEST_F(Replace, TheQuestionNamesTheFileInTheScreensCharacters) {
    QString text, caption;
    bool yes_is_default = false, yes_has_focus = false, closable = true;
    ask_and("\x81"
            "BER.TXT",
            [&](QWidget* d) {
                text = d->findChild<QLabel*>()->text();
                caption = d->windowTitle();
                QPushButton* yes = button(d, "&Yes");
                yes_is_default = yes->isDefault();
                yes_has_focus = d->focusWidget() == yes;
                closable = d->windowFlags() & Qt::WindowCloseButtonHint;
                QTest::keyClick(d, Qt::Key_Escape);
            });
    EXPECT_EQ(text, QString::fromUtf8("\"\xC3\xBC"
                                      "BER.TXT\" is on the other side already, and it is "
                                      "different. Replace it?"));
    EXPECT_EQ(caption, "Replace this file?");
    EXPECT_TRUE(yes_is_default);
    EXPECT_TRUE(yes_has_focus);
    EXPECT_FALSE(closable);
}

TEST_F(Replace, TheButtonsStandInARowInTheirTabOrder) {
    std::vector<QRect> places;
    std::vector<QString> order;
    ask_and("A.TXT", [&](QWidget* d) {
        QWidget* w = button(d, "&Yes");
        for (int i = 0; i < 5; ++i) {
            order.push_back(static_cast<QPushButton*>(w)->text());
            places.push_back(w->geometry());
            w = w->nextInFocusChain();
        }
        d->close();
    });
    EXPECT_EQ(order, (std::vector<QString>{"&Yes", "&No", "Yes to &all", "&Skip all", "Cancel"}));
    ASSERT_EQ(places.size(), 5u);
    // 36, 36, 46, 40 and 36 dialog units wide, 4 apart, from 10 units in.
    for (size_t i = 1; i < places.size(); ++i) {
        EXPECT_EQ(places[i].top(), places[0].top());
        EXPECT_GT(places[i].left(), places[i - 1].right());
    }
    EXPECT_GT(places[2].width(), places[0].width());
    EXPECT_EQ(places[4].width(), places[0].width());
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

TEST_F(Replace, ItsTimerStartsNoStepWhileOneRuns) {
    ASSERT_EQ(port_count, 1);
    fcntl(pty_master, F_SETFL, O_NONBLOCK);
    keep_alives(pty_master);
    // Leading a quiet link: the dialog's first step sends a keep-alive and
    // waits for its answer, which never comes, dispatching events meanwhile.
    connected = 1;
    is_leader = 1;
    last_frame_tick = Ticks(ticks_now() - 100);
    QTimer::singleShot(1500, [] { QApplication::activeModalWidget()->close(); });
    show_replace(main_window, "A.TXT");
    // One keep-alive, sent again after each timeout, never a second beside it.
    EXPECT_EQ(keep_alives(pty_master).size(), 1u);
    is_leader = 0;
}

} // namespace
