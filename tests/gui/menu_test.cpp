// The menus as a keyboard and an eye meet them: each letter chooses one
// item of its menu at once, and the Serial port menu marks its one choice.
#include "window_fixture.h"

#include "files/files_state.h"
#include "link/engine.h"
#include "link/link_state.h"
#include "panes/panes_state.h"
#include "panes/window_hooks.h"
#include "platform/text.h"
#include "shell/commands.h"
#include "shell/main_window_qt.h"
#include "shell/shell.h"
#include "toolbar/toolbar.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>

#include <set>
#include <string>
#include <vector>

namespace {

using Menus = WindowTest;

// Nothing runs, no connection, neither pane has a path of the other's.
void plain_state() {
    files_state().copying = 0;
    link_state().busy_depth = 0;
    link_state().connected = 0;
    panes_state().panes[1].path[0] = 0;
}

// A state in which the command's item and button are enabled.
void enable_for_the_menu(u16 command) {
    plain_state();
    if (command == CMD_STOP) {
        files_state().copying = 1;
    } else if (command != CMD_CONNECT && command != CMD_DISCONNECT && command != CMD_REFRESH) {
        link_state().connected = 1;
        copy_bounded(panes_state().panes[1].path, "C:\\", sizeof panes_state().panes[1].path);
    }
}

QMenu* link_menu() {
    return shell_state().main_window->menuBar()->actions().front()->menu();
}

// The letter after "&", lower case; 0 for none.
char mnemonic(const QString& text) {
    const qsizetype at = text.indexOf(QLatin1Char('&'));
    return at >= 0 && at + 1 < text.size() ? char(text[at + 1].toLower().toLatin1()) : 0;
}

void collect_menus(QMenu* menu, std::vector<QMenu*>& menus) {
    menus.push_back(menu);
    for (QAction* a : menu->actions()) {
        if (a->menu()) {
            collect_menus(a->menu(), menus);
        }
    }
}

std::vector<QMenu*> all_menus() {
    std::vector<QMenu*> menus;
    for (QAction* a : shell_state().main_window->menuBar()->actions()) {
        collect_menus(a->menu(), menus);
    }
    return menus;
}

TEST_F(Menus, EveryItemHasALetterOfItsOwnWithinItsMenu) {
    start();
    std::set<char> bar;
    for (QAction* a : shell_state().main_window->menuBar()->actions()) {
        EXPECT_TRUE(bar.insert(mnemonic(a->text())).second) << a->text().toStdString();
    }
    for (QMenu* menu : all_menus()) {
        SCOPED_TRACE(menu->title().toStdString());
        std::set<char> letters;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) {
                continue;
            }
            const char letter = mnemonic(a->text());
            EXPECT_NE(letter, 0) << a->text().toStdString();
            EXPECT_TRUE(letters.insert(letter).second) << a->text().toStdString();
        }
    }
}

TEST_F(Menus, TheLinkMenusLettersChooseTheirItemsAtOnce) {
    start();
    // Connect and Same directory on this computer give up the letters they
    // shared with Same directory on the other computer and Copy.
    const struct {
        Qt::Key key;
        u16 command;
        const char* text;
    } items[] = {
        {Qt::Key_N, CMD_CONNECT, "Co&nnect"},
        {Qt::Key_D, CMD_DISCONNECT, "&Disconnect"},
        {Qt::Key_C, CMD_COPY, "&Copy\tF5"},
        {Qt::Key_S, CMD_SEND, "&Send to the other computer"},
        {Qt::Key_R, CMD_RECEIVE, "&Receive from the other computer"},
        {Qt::Key_F, CMD_REFRESH, "Re&fresh\tCtrl+R"},
        {Qt::Key_O, CMD_SAME_ON_OTHER, "Same directory on the &other computer\tCtrl+Right"},
        {Qt::Key_H, CMD_SAME_ON_THIS, "Same directory on t&his computer\tCtrl+Left"},
        {Qt::Key_T, CMD_STOP, "S&top\tEsc"},
    };
    for (const auto& item : items) {
        SCOPED_TRACE(item.text);
        QAction* action = shell_state().main_window->menu_items[item.command - 100];
        EXPECT_EQ(action->text(), QString::fromLatin1(item.text));
        QSignalSpy chosen(action, &QAction::triggered);
        // The menu opens in a state that enables the item; it is chosen
        // back in the plain one, where the command ends at once.
        enable_for_the_menu(item.command);
        // Alt+L opens the Link menu; the letter chooses the item.
        QTest::keyClick(shell_state().main_window, Qt::Key_L, Qt::AltModifier);
        settle();
        QWidget* popup = QApplication::activePopupWidget();
        ASSERT_NE(popup, nullptr);
        ASSERT_TRUE(action->isEnabled());
        plain_state();
        QTest::keyClick(popup, item.key);
        settle();
        EXPECT_EQ(chosen.count(), 1);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    }
    // What Disconnect and Stop left behind.
    link_state().user_disconnected = 0;
    link_state().stop_requested = 0;
}

TEST_F(Menus, TheLinkMenuGreysWhatTheToolbarGreys) {
    start();
    const struct {
        const char* state;
        u8 copying, busy, connected;
        const char* enabled; // Connect Disconnect Copy Send Receive Refresh Other This Stop Exit
    } states[] = {
        {"looking", 0, 0, 0, "1100010001"},
        {"connected", 0, 0, 1, "0111111101"},
        {"copying", 1, 1, 1, "0000000011"},
        {"listing", 0, 1, 1, "0000000001"},
    };
    const u16 commands[] = {CMD_CONNECT, CMD_DISCONNECT,    CMD_COPY,         CMD_SEND, CMD_RECEIVE,
                            CMD_REFRESH, CMD_SAME_ON_OTHER, CMD_SAME_ON_THIS, CMD_STOP, CMD_EXIT};
    for (const auto& s : states) {
        SCOPED_TRACE(s.state);
        plain_state();
        files_state().copying = s.copying;
        link_state().busy_depth = s.busy;
        link_state().connected = s.connected;
        if (s.connected) {
            copy_bounded(panes_state().panes[1].path, "C:\\", sizeof panes_state().panes[1].path);
        }
        update_toolbar_buttons();
        QMenu* menu = link_menu();
        menu->popup(shell_state().main_window->mapToGlobal(QPoint(20, 20)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        std::string shown;
        for (u16 command : commands) {
            shown += shell_state().main_window->menu_items[command - 100]->isEnabled() ? '1' : '0';
        }
        EXPECT_EQ(shown, s.enabled);
        // The toolbar's buttons say the same.
        for (int i = 0; i < TOOL_BUTTONS; ++i) {
            EXPECT_EQ(
                toolbar_state().button_enabled[i],
                shell_state().main_window->menu_items[tool_buttons[i].command - 100]->isEnabled())
                << tool_buttons[i].tip;
        }
        // A letter chooses no greyed item.
        if (s.enabled[3] == '0') {
            QSignalSpy sent(shell_state().main_window->menu_items[CMD_SEND - 100],
                            &QAction::triggered);
            QTest::keyClick(menu, Qt::Key_S);
            settle();
            EXPECT_EQ(sent.count(), 0);
        }
        menu->hide();
        // A port is chosen only when nothing runs.
        QMenu* options = shell_state().main_window->menuBar()->actions()[1]->menu();
        QMenu* ports = options->actions().front()->menu();
        emit ports->aboutToShow();
        EXPECT_EQ(shell_state().main_window->menu_items[CMD_PORT_AUTOMATIC + 1 - 100]->isEnabled(),
                  s.busy == 0);
    }
    plain_state();
}

// The first column of ink in the item, inside the menu's frame; -1 for none.
int first_ink(const QImage& menu, QRect item, int frame) {
    item.adjust(frame + 1, frame + 1, -frame - 1, -frame - 1);
    const QColor background = menu.pixelColor(item.right() - 1, item.top() + 1);
    for (int x = item.left(); x <= item.right(); ++x) {
        for (int y = item.top(); y <= item.bottom(); ++y) {
            if (colour_distance(menu.pixelColor(x, y), background) > 60) {
                return x;
            }
        }
    }
    return -1;
}

TEST_F(Menus, TheSerialPortMenuMarksItsOneChoice) {
    write_setting("Port", "2");
    start();
    QMenu* ports = nullptr;
    for (QMenu* menu : all_menus()) {
        if (menu->title() == "Serial &port") {
            ports = menu;
        }
    }
    ASSERT_NE(ports, nullptr);
    QActionGroup* group =
        shell_state().main_window->menu_items[CMD_PORT_AUTOMATIC - 100]->actionGroup();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->exclusionPolicy(), QActionGroup::ExclusionPolicy::Exclusive);
    for (u16 choice = 0; choice < 5; ++choice) {
        SCOPED_TRACE(choice);
        dispatch_command(u16(CMD_PORT_AUTOMATIC + choice));
        ports->popup(shell_state().main_window->mapToGlobal(QPoint(20, 20)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(ports));
        const QImage image = ports->grab().toImage();
        const int frame = ports->style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, ports);
        int first[5];
        for (u16 i = 0; i < 5; ++i) {
            QAction* item = shell_state().main_window->menu_items[CMD_PORT_AUTOMATIC - 100 + i];
            first[i] = first_ink(image, ports->actionGeometry(item), frame);
        }
        // The texts start in one column; only the chosen item has ink left
        // of it, its mark.
        const int text_column = first[choice == 0 ? 1 : 0];
        for (u16 i = 0; i < 5; ++i) {
            if (i == choice) {
                EXPECT_LT(first[i], text_column - 3) << i;
            } else {
                EXPECT_NEAR(first[i], text_column, 2) << i;
            }
        }
        ports->hide();
    }
}

int manuals_opened = 0;

TEST_F(Menus, TheHelpMenusManualItemOpensTheManual) {
    start();
    QMenu* help = nullptr;
    for (QAction* a : shell_state().main_window->menuBar()->actions()) {
        if (a->text() == QStringLiteral("&Help")) {
            help = a->menu();
        }
    }
    ASSERT_NE(help, nullptr);
    QAction* manual = shell_state().main_window->menu_items[CMD_MANUAL - 100];
    ASSERT_NE(manual, nullptr);
    EXPECT_TRUE(help->actions().contains(manual));
    EXPECT_EQ(manual->text(), QStringLiteral("&Manual"));
    // The desktop's viewer is the opener's business; the menu's is to ask for it.
    const WindowHooks saved = panes_state().window_hooks;
    manuals_opened = 0;
    panes_state().window_hooks.open_manual = [] { ++manuals_opened; };
    manual->trigger();
    panes_state().window_hooks = saved;
    EXPECT_EQ(manuals_opened, 1);
}

} // namespace
