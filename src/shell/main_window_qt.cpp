/*
 * Builds the main window and joins it to the panes, the toolbar and the file operations. The
 * constructor creates the menus, shortcuts, toolbar and two lists, then fills in the hooks through
 * which other code repaints, moves lists, asks questions and posts commands. User actions go the
 * other way: menu items and shortcuts call dispatch_command, and a close asks accept_close first.
 * The hooks reach the window through shell_state().main_window, set by the constructor and cleared
 * by the destructor.
 */
#include "shell/main_window_qt.h"

#include "files/words.h"
#include "link/engine.h"
#include "link/ports.h"
#include "panes/drag_qt.h"
#include "panes/file_list_qt.h"
#include "panes/layout.h"
#include "panes/paint_qt.h"
#include "panes/panes_state.h"
#include "panes/status_line.h"
#include "panes/window_hooks.h"
#include "platform/hooks.h"
#include "shell/about_qt.h"
#include "shell/commands.h"
#include "shell/replace_qt.h"
#include "shell/shell.h"
#include "toolbar/toolbar.h"
#include "toolbar/toolbar_qt.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHelpEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMoveEvent>
#include <QPainter>
#include <QPixmap>
#include <QShortcut>
#include <QStyle>
#include <QTimerEvent>
#include <QToolTip>
#include <QWindow>

#include <algorithm>

#include "platform/platform_state.h"
#include "res/icon.xpm"

namespace {

// The window's default and smallest sizes, frame included.
constexpr QSize DEFAULT_OUTER_SIZE(620, 420);
constexpr QSize MINIMUM_OUTER_SIZE(480, 300);
// Rows each list shows at the smallest size.
constexpr int MINIMUM_ROWS = 4;

// Commands other than 0 must be at least 100, because the number less 100 is the item's place in
// menu_items.
struct MenuEntry {
    u16 command; // 0 for a separator
    const char* text;
};

// The text after "\t" is shown right-aligned as the key name. The letter
// after "&" is unique within its menu, so that it chooses the item at once.
constexpr MenuEntry LINK_MENU[] = {
    {CMD_CONNECT, "Co&nnect"},
    {CMD_DISCONNECT, "&Disconnect"},
    {0, nullptr},
    {CMD_COPY, "&Copy\tF5"},
    {CMD_SEND, "&Send to the other computer"},
    {CMD_RECEIVE, "&Receive from the other computer"},
    {CMD_REFRESH, "Re&fresh\tCtrl+R"},
    {CMD_SAME_ON_OTHER, "Same directory on the &other computer\tCtrl+Right"},
    {CMD_SAME_ON_THIS, "Same directory on t&his computer\tCtrl+Left"},
    {CMD_STOP, "S&top\tEsc"},
    {0, nullptr},
    {CMD_EXIT, "E&xit"},
};

// The entries keep the numbering of choose_port: automatic at 0, COMn at n. The COM texts are
// replaced through port_menu_text whenever the menu opens.
constexpr MenuEntry PORT_MENU[] = {
    {CMD_PORT_AUTOMATIC, "&Automatic"}, {CMD_PORT_AUTOMATIC + 1, "COM&1"},
    {CMD_PORT_AUTOMATIC + 2, "COM&2"},  {CMD_PORT_AUTOMATIC + 3, "COM&3"},
    {CMD_PORT_AUTOMATIC + 4, "COM&4"},
};

constexpr MenuEntry HELP_MENU[] = {
    {CMD_MANUAL, "&Manual"},
    {CMD_ABOUT, "&About ZOLT Link..."},
};

// The accelerator table "Keys".
const struct {
    // The menu texts only show key names; build_accelerators makes these keys work. Esc is not
    // here because list_key handles it.
    QKeyCombination key;
    u16 command;
} KEYS[] = {
    {QKeyCombination(Qt::Key_F5), CMD_COPY},
    {QKeyCombination(Qt::ControlModifier, Qt::Key_R), CMD_REFRESH},
    {QKeyCombination(Qt::ControlModifier, Qt::Key_Right), CMD_SAME_ON_OTHER},
    {QKeyCombination(Qt::ControlModifier, Qt::Key_Left), CMD_SAME_ON_THIS},
};

// This only marks the area for repainting. The painting itself waits until the window's events are
// handled.
void invalidate_status() {
    if (shell_state().main_window) {
        shell_state().main_window->client->update(to_qrect(panes_state().status_rect));
    }
}

void invalidate_window() {
    if (shell_state().main_window) {
        shell_state().main_window->client->update();
    }
}

void invalidate_header(int pane) {
    if (shell_state().main_window) {
        shell_state().main_window->client->update(to_qrect(panes_state().panes[pane].header));
    }
}

// Paints the progress now, while a copy holds the thread.
void show_progress_now(const CopyProgress& progress) {
    // The buffer has the size of the status line's own progress text, so a line that fits here
    // fits there.
    char line[sizeof status_line().progress];
    copy_progress_text(progress, line, sizeof line);
    show_progress(line, progress.position, progress.total);
    invalidate_status();
    if (shell_state().main_window) {
        // Delivers the window's pending repaint alone. Handling all events here would let keys and
        // clicks in at every progress step.
        QCoreApplication::sendPostedEvents(shell_state().main_window, QEvent::UpdateRequest);
    }
}

u8 ask_replace_over_window(const ReplaceQuestion& question) {
    return show_replace(shell_state().main_window, question);
}

void post_command(u16 command) {
    if (shell_state().main_window) {
        // Queued, so the command runs from event handling and not inside the caller. With the
        // window as context, a call still waiting when the window is destroyed is dropped.
        QMetaObject::invokeMethod(
            shell_state().main_window, [command] { dispatch_command(command); },
            Qt::QueuedConnection);
    }
}

void post_close() {
    if (shell_state().main_window) {
        // The request may come from a menu item's own handler, by way of CMD_EXIT, so the close
        // waits until that handler has returned.
        QMetaObject::invokeMethod(
            shell_state().main_window, [] { shell_state().main_window->close(); },
            Qt::QueuedConnection);
    }
}

void move_list(int pane, int x, int y, int width, int height) {
    if (panes_state().file_lists[pane]) {
        panes_state().file_lists[pane]->setGeometry(x, y, width, height);
    }
}

void check_menu_item(u16 command, bool checked) {
    // The command must lie within the array's range; an entry that has no item yet is passed over.
    if (shell_state().main_window && shell_state().main_window->menu_items[command - 100]) {
        shell_state().main_window->menu_items[command - 100]->setChecked(checked);
    }
}

} // namespace

ClientArea::ClientArea(QWidget* parent) : QWidget(parent) {
    // Qt fills the area with the palette's window colour before paintEvent, so paint_main_window
    // draws on the button face colour.
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, system_color(COLOR_BTNFACE));
    setPalette(colours);
}

// Only tool tips are handled here. Pointing at a pane's header shows the host directory behind the
// pane, unless that is empty.
bool ClientArea::event(QEvent* e) {
    if (e->type() != QEvent::ToolTip) {
        return QWidget::event(e);
    }
    const QHelpEvent* help = static_cast<QHelpEvent*>(e);
    for (int pane = 0; pane < 2; ++pane) {
        const QRect header = to_qrect(panes_state().panes[pane].header);
        const std::string host = pane_host_directory(pane);
        if (header.contains(help->pos()) && !host.empty()) {
            // The header is passed as the tip's area, so Qt hides the tip when the pointer leaves
            // it.
            QToolTip::showText(help->globalPos(), QString::fromStdString(host), this, header);
            return true;
        }
    }
    QToolTip::hideText();
    // Ignored although handled, so that Qt offers the tip request to the parent widget too.
    e->ignore();
    return true;
}

void ClientArea::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    paint_main_window(dc);
}

void ClientArea::resizeEvent(QResizeEvent*) {
    // A minimized window keeps the layout it had.
    if (!window()->isMinimized()) {
        toolbar_state().toolbar_window->setGeometry(0, 0, width(), toolbar_height());
        layout_main_window(width(), height(), toolbar_height());
    }
}

// The order of the steps counts. The lists must exist before size_for measures the first one, and
// the hooks come last, when the widgets they act on are there.
MainWindow::MainWindow() : client(new ClientArea(this)) {
    shell_state().main_window = this;
    shell_state().window_destroyed = false;
    // Closing only posts the deletion. run_main_loop carries it out at a point where nothing on
    // the stack still uses the window.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("ZOLT Link for Linux"));
    setWindowIcon(QPixmap(icon_xpm));
    setCentralWidget(client);
    build_menu();
    build_accelerators();
    create_toolbar(client);
    create_file_list(LIST_ID_THIS, client, {list_key, list_notify});
    create_file_list(LIST_ID_OTHER, client, {list_key, list_notify});
    // The native window first, so that a frame the platform knows of
    // already counts in the sizes.
    winId();
    apply_size_limits();
    resize(size_for(DEFAULT_OUTER_SIZE));
    install_drag_and_drop();
    setAcceptDrops(true);
    panes_state().file_lists[0]->setFocus(Qt::OtherFocusReason);
    panes_state().window_hooks.invalidate_status = invalidate_status;
    platform_state().front_hooks.copy_progressed = show_progress_now;
    platform_state().front_hooks.ask_replace = ask_replace_over_window;
    panes_state().window_hooks.invalidate_window = invalidate_window;
    panes_state().window_hooks.invalidate_header = invalidate_header;
    panes_state().window_hooks.post_command = post_command;
    panes_state().window_hooks.post_close = post_close;
    panes_state().window_hooks.move_list = move_list;
    panes_state().window_hooks.check_menu_item = check_menu_item;
    panes_state().window_hooks.show_about = show_about;
    panes_state().window_hooks.open_manual = open_manual;
}

MainWindow::~MainWindow() {
    // ask_replace_over_window does not test for a missing window, so the default answer is put
    // back before the pointer is cleared.
    platform_state().front_hooks.ask_replace = FrontHooks{}.ask_replace;
    remove_drag_and_drop();
    free_toolbar_bitmaps();
    shell_state().main_window = nullptr;
}

// Turns a size with the frame into the size Qt wants, without it, and raises it where the contents
// need more. Before the native window exists the frame counts as zero.
QSize MainWindow::size_for(QSize outer) const {
    // A window is placed and limited by its size with the frame; the rows
    // must show whole, whatever the frame and font leave.
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    const FileList* list = panes_state().file_lists[0];
    const int border = 2 * list->frameWidth();
    const int scroll_bar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    // Room for one whole row, the list's border on both sides and a vertical scroll bar, so that
    // the bar hides no column.
    const int width = client_width_around(whole_row_width() + border + scroll_bar);
    // A row takes the text height plus 2 pixels: with a text height of 16, four rows need 72, and
    // the border is added. The menu bar is counted because it lies inside the window's height.
    const int height = client_height_around(MINIMUM_ROWS * (panes_state().text_height + 2) + border,
                                            toolbar_height()) +
                       menuBar()->sizeHint().height();
    // With a frame of 4 pixels at the left, right and bottom and 28 at the top, 480 by 300 becomes
    // 472 by 268, unless the contents need more.
    return QSize(std::max(width, outer.width() - frame.left() - frame.right()),
                 std::max(height, outer.height() - frame.top() - frame.bottom()));
}

void MainWindow::apply_size_limits() {
    const QSize minimum = size_for(MINIMUM_OUTER_SIZE);
    // This runs at every move of the window, so the limit is set only when the frame or the font
    // has changed it.
    if (minimum != minimumSize()) {
        setMinimumSize(minimum);
    }
}

void MainWindow::moveEvent(QMoveEvent* e) {
    // The window manager's frame is known once it has placed the window.
    apply_size_limits();
    QMainWindow::moveEvent(e);
}

void MainWindow::build_menu() {
    // radio: the items are one group of which at most one carries the mark.
    auto add_items = [this](QMenu* menu, const MenuEntry* entries, int n, bool radio) {
        // The group is exclusive by Qt's default, and it is deleted with the menu that owns it.
        QActionGroup* group = radio ? new QActionGroup(menu) : nullptr;
        for (int i = 0; i < n; ++i) {
            if (!entries[i].command) {
                menu->addSeparator();
                continue;
            }
            const u16 command = entries[i].command;
            QAction* item = menu->addAction(QString::fromLatin1(entries[i].text));
            if (group) {
                item->setCheckable(true);
                group->addAction(item);
            }
            // Kept by command, so that the mark, the text and the enabled state can be changed
            // later.
            menu_items[command - 100] = item;
            connect(item, &QAction::triggered, this, [radio, command] {
                // Qt has already moved the mark to the clicked item by the time triggered arrives.
                dispatch_command(command);
                // The mark is the program's to set, not the menu's: a
                // refused choice leaves it where it was.
                if (radio) {
                    check_port_menu();
                }
            });
        }
        // The items follow the toolbar's rules, as they stand when the menu opens.
        connect(menu, &QMenu::aboutToShow, this, [this, entries, n] {
            // The lambda keeps only a pointer to the entries, which holds because the menu tables
            // live as long as the program.
            for (int i = 0; i < n; ++i) {
                if (entries[i].command) {
                    // Only the menu items are greyed. A shortcut still reaches dispatch_command,
                    // which makes its own busy test.
                    menu_items[entries[i].command - 100]->setEnabled(
                        command_enabled(entries[i].command));
                }
            }
        });
    };
    QMenuBar* bar = menuBar();
    add_items(bar->addMenu(QStringLiteral("&Link")), LINK_MENU, std::size(LINK_MENU), false);
    QMenu* options = bar->addMenu(QStringLiteral("&Options"));
    QMenu* ports = options->addMenu(QStringLiteral("Serial &port"));
    add_items(ports, PORT_MENU, std::size(PORT_MENU), true);
    // Each COM port shows what it names, as it is when the menu opens.
    connect(ports, &QMenu::aboutToShow, this, [this] {
        // Starts at 1, so the Automatic item keeps its fixed text.
        for (u8 n = 1; n <= 4; ++n) {
            // Around the name come at most 16 characters: five for "COM&1", the tab, and ten for "
            // (missing)". The 32 extra bytes cover them.
            char text[PORT_NAME_SIZE + 32];
            port_menu_text(n, text, sizeof text);
            menu_items[CMD_PORT_AUTOMATIC + n - 100]->setText(QString::fromUtf8(text));
        }
    });
    add_items(bar->addMenu(QStringLiteral("&Help")), HELP_MENU, std::size(HELP_MENU), false);
}

void MainWindow::build_accelerators() {
    for (const auto& key : KEYS) {
        const u16 command = key.command;
        // The window owns the shortcuts, and they work in whichever of its widgets the focus is.
        auto* shortcut = new QShortcut(QKeySequence(key.key), this);
        connect(shortcut, &QShortcut::activated, this, [command] { dispatch_command(command); });
    }
}

void MainWindow::start_timer() {
    // While looking, run_main_loop sleeps with no time limit of its own. These ticks wake it, so
    // that the idle step keeps running.
    timer_id = startTimer(55, Qt::PreciseTimer);
}

// A refused close is not lost: accept_close has left close_pending set, and the main loop asks
// again.
void MainWindow::closeEvent(QCloseEvent* e) {
    if (!accept_close()) {
        e->ignore();
        return;
    }
    e->accept();
    if (timer_id) {
        killTimer(timer_id);
    }
    // Set here and not in the destructor, because run_main_loop leaves its loop on this flag and
    // deletes the window only afterwards.
    shell_state().window_destroyed = true;
}

// Losing the activation sends the same event, so isActiveWindow picks out the gain. The list is
// tested because the event could come before it exists.
void MainWindow::changeEvent(QEvent* e) {
    // Activating the window always puts the focus in the left list.
    if (e->type() == QEvent::ActivationChange && isActiveWindow() && panes_state().file_lists[0]) {
        panes_state().file_lists[0]->setFocus(Qt::ActiveWindowFocusReason);
    }
    QMainWindow::changeEvent(e);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* e) {
    // Qt sends no drop for a drag that was not accepted here, so dropEvent does not test for files
    // again.
    if (carries_files(e->mimeData())) {
        e->acceptProposedAction();
    }
}

void MainWindow::dropEvent(QDropEvent* e) {
    e->acceptProposedAction();
    drop_files_of(e->mimeData());
}

void MainWindow::timerEvent(QTimerEvent* e) {
    // Besides waking the loop, each tick brings the looking status up to date. Timers with another
    // id belong to the base class.
    if (e->timerId() == timer_id) {
        show_looking_status();
    } else {
        QMainWindow::timerEvent(e);
    }
}
