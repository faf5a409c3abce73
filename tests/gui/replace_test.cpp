// The Replace question: its five answers, Esc, Enter and the close button,
// what it remembers for the rest of the copy, and its text.
#include "window_fixture.h"

#include "files/copy.h"
#include "files/files_state.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextLayout>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace {

// Brings up the Replace dialog through ask_replace, answers it by mouse, key or close, and checks
// the returned letter and what is remembered. ask_replace returns only when its dialog has ended,
// so ask_and queues the action first and it runs while the dialog is up. The tests share
// replace_policy: an answer for all files stays there, so it must be set back to asking before a
// dialog is expected again. TearDown resets the whole files state for the next test.
class Replace : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        start_on_a_port();
        files_state().replace_policy = REPLACE_POLICY_ASK;
    }
    void TearDown() override {
        files_state() = FilesState{};
        WindowTest::TearDown();
    }
};

// Compares the whole label, ampersand included: "&No" finds the button, "No" does not. Gives
// nullptr when there is no such button.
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
ReplaceQuestion question(const char* name, bool onto_this_computer = false) {
    // 03/14/94 10:00AM and 03/15/94 10:00AM.
    return {name, onto_this_computer, {10, 0x1C6E, 0x5000}, {20, 0x1C6F, 0x5000}};
}

int ask_and(const ReplaceQuestion& asked, const std::function<void(QWidget*)>& act) {
    bool shown = false;
    // The timer can fire only once an event loop runs, which here is the dialog's own. With a
    // remembered answer ask_replace returns without one, and shown stays false.
    QTimer::singleShot(0, [&] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            shown = true;
            act(dialog);
        }
    });
    // The timer ends with the call, so that it cannot reach a later test.
    bool forced = false;
    // Closes a dialog that act left open after five seconds, so that the test fails with -2
    // instead of hanging in ask_replace.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            forced = true;
            dialog->close();
        }
    });
    guard.start(5000);
    const u8 answer = ask_replace(asked);
    // forced is tested first, since a dialog closed by the guard was shown as well. A cancelled
    // question answers 0, which keeps it apart from -1 and -2.
    return forced ? -2 : shown ? answer : -1;
}

TEST_F(Replace, EachAnswerAndWhatItRemembers) {
    // Only the two answers for all files are remembered. Cancel, Esc and the close button all give
    // 0, and Enter takes the button that has the focus, Yes.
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
        {"Close button", [](QWidget* d) { d->close(); }, 0, 0},
        {"Enter", [](QWidget* d) { QTest::keyClick(d->focusWidget(), Qt::Key_Return); }, 'Y', 0},
        {"Alt+N",
         [](QWidget* d) {
             // Qt matches a button's Alt shortcut only in the active window.
             EXPECT_TRUE(activate(d));
             QTest::keyClick(d, Qt::Key_N, Qt::AltModifier);
         },
         'N', 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // Without this the case after "Yes to all" would find 'Y' remembered, no dialog would
        // come, and ask_and would give -1.
        files_state().replace_policy = REPLACE_POLICY_ASK;
        EXPECT_EQ(ask_and(question("A.TXT"), c.act), c.answer);
        EXPECT_EQ(files_state().replace_policy, c.remembered);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

TEST_F(Replace, ARememberedAnswerAsksNoMore) {
    for (u8 remembered : {u8('Y'), u8('N')}) {
        files_state().replace_policy = remembered;
        // ask_and gives -1 for any question without a dialog, so the remembered letter itself is
        // checked by calling ask_replace directly.
        EXPECT_EQ(ask_and(question("A.TXT"), [](QWidget* d) { d->close(); }), -1);
        EXPECT_EQ(ask_replace(question("A.TXT")), remembered);
    }
}

TEST_F(Replace, TheQuestionNamesTheFileInTheScreensCharacters) {
    QString text, caption;
    bool yes_is_default = false, yes_has_focus = false;
    // 0x81 is a u with two dots in code page 437, and the label must show it as that letter. The
    // literal is split because B and E are hex digits and would be read as part of the escape.
    ask_and(question("\x81"
                     "BER.TXT"),
            [&](QWidget* d) {
                // The dialog's texts and focus are copied out while it is up; they are compared
                // after it has ended.
                text = d->findChild<QLabel*>()->text();
                caption = d->windowTitle();
                QPushButton* yes = button(d, "&Yes");
                yes_is_default = yes->isDefault();
                yes_has_focus = d->focusWidget() == yes;
                QTest::keyClick(d, Qt::Key_Escape);
            });
    // Each line's last two words bound by a no-break space.
    EXPECT_EQ(text, QString::fromUtf8("\"\xC3\xBC"
                                      "BER.TXT\" is on the other computer already, and it is "
                                      "different. Replace it with this\xC2\xA0"
                                      "computer's?\n"
                                      "The other computer's: 10 bytes, 03/14/94\xC2\xA0"
                                      "10:00AM\n"
                                      "This computer's: 20 bytes, 03/15/94\xC2\xA0"
                                      "10:00AM"));
    EXPECT_EQ(caption, "Replace this file?");
    EXPECT_TRUE(yes_is_default);
    EXPECT_TRUE(yes_has_focus);
}

TEST_F(Replace, APlainLetterAnswersAsInAMessageBox) {
    // The letters work without Alt. A and S are the marked letters of "Yes to &all" and "&Skip
    // all", while C picks Cancel although its label marks none.
    const struct {
        Qt::Key key;
        int answer;
        u8 remembered;
    } letters[] = {
        {Qt::Key_Y, 'Y', 0},   {Qt::Key_N, 'N', 0}, {Qt::Key_A, 'Y', 'Y'},
        {Qt::Key_S, 'N', 'N'}, {Qt::Key_C, 0, 0},
    };
    for (const auto& l : letters) {
        SCOPED_TRACE(l.answer);
        files_state().replace_policy = REPLACE_POLICY_ASK;
        EXPECT_EQ(ask_and(question("A.TXT"),
                          [&](QWidget* d) { QTest::keyClick(d->focusWidget(), l.key); }),
                  l.answer);
        EXPECT_EQ(files_state().replace_policy, l.remembered);
    }
    // Another letter leaves the question open.
    EXPECT_EQ(ask_and(question("A.TXT"),
                      [](QWidget* d) {
                          // After X the same dialog must still be the modal one. N then ends it,
                          // and the answer 'N' shows that X had chosen nothing.
                          QTest::keyClick(d->focusWidget(), Qt::Key_X);
                          EXPECT_EQ(QApplication::activeModalWidget(), d);
                          QTest::keyClick(d->focusWidget(), Qt::Key_N);
                      }),
              'N');
}

// The words of each line of the label as the label wraps them.
std::vector<std::vector<QString>> wrapped_lines(const QLabel* label) {
    // Lays the text out again with the label's font and width, since a QLabel does not tell where
    // it breaks its lines. Each paragraph gets a layout of its own, so a line never runs across a
    // newline.
    std::vector<std::vector<QString>> lines;
    const QStringList paragraphs = label->text().split(QLatin1Char('\n'));
    for (const QString& paragraph : paragraphs) {
        QTextLayout layout(paragraph, label->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // A line takes its text only once it has a width, so this must come before its start
            // and length are read.
            line.setLineWidth(label->contentsRect().width());
            const QString words = paragraph.mid(line.textStart(), line.textLength());
            lines.push_back({});
            // Splits at no-break spaces too: two words bound by one count as two, although the
            // wrapping cannot part them.
            for (const QString& word :
                 words.split(QRegularExpression(QStringLiteral("[ \u00A0]")), Qt::SkipEmptyParts)) {
                lines.back().push_back(word);
            }
        }
        layout.endLayout();
    }
    return lines;
}

TEST_F(Replace, NoLineOfTheQuestionHoldsOneWordAndAllOfItIsInView) {
    // Names of every length wrap the question at other words.
    const char* names[] = {"A",        "AB.C",        "ABCD.TXT",   "ABCDEFGH.TXT",
                           "ABCDE.TX", "ABCDEFG.TXT", "ABCDEF.TXT", "ABC.TXT",
                           "ABCDEFGH", "AB.TXT",      "ABCDEFGH.T", "ABCDEFGH.TX"};
    for (const char* name : names) {
        for (bool onto_this_computer : {false, true}) {
            SCOPED_TRACE(std::string(name) + (onto_this_computer ? " received" : " sent"));
            std::vector<std::vector<QString>> lines;
            int needed = 0, height = 0;
            ask_and(question(name, onto_this_computer), [&](QWidget* d) {
                const QLabel* label = d->findChild<QLabel*>();
                lines = wrapped_lines(label);
                // The height the wrapped text needs at the label's present width. If it were more
                // than the label's own height, the last lines would be cut off.
                needed = label->heightForWidth(label->width());
                height = label->height();
                d->close();
            });
            // The question has three paragraphs, so at least three lines. This also fails when no
            // dialog came, where the loop below would have nothing to check.
            ASSERT_GE(lines.size(), 3u);
            for (const auto& words : lines) {
                EXPECT_GE(words.size(), 2u) << words.front().toStdString();
            }
            EXPECT_LE(needed, height);
        }
    }
}

TEST_F(Replace, TheButtonsStandInARowInTheirTabOrder) {
    std::vector<QRect> places;
    std::vector<QString> order;
    ask_and(question("A.TXT"), [&](QWidget* d) {
        QWidget* w = button(d, "&Yes");
        // Follows the tab order from Yes through the five buttons. The cast relies on each widget
        // met on the way being a push button.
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
        // Equal tops make it one row. right() is the last column inside a button, so a left edge
        // beyond it rules out both overlap and a wrong order.
        EXPECT_EQ(places[i].top(), places[0].top());
        EXPECT_GT(places[i].left(), places[i - 1].right());
    }
    // Widths are compared with each other and not with pixel counts, because the size of a dialog
    // unit depends on the font.
    EXPECT_GT(places[2].width(), places[0].width());
    EXPECT_EQ(places[4].width(), places[0].width());
}

} // namespace
