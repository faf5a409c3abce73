#include "shell/loop_qt.h"

#include "files/operation.h"
#include "link/engine.h"
#include "link/link_state.h"
#include "panes/panes_state.h"
#include "panes/window_hooks.h"
#include "platform/hooks.h"
#include "platform/platform_state.h"
#include "shell/main_window_qt.h"
#include "shell/shell.h"
#include "shell/startup.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

void on_signal(int) {
    const char byte = 1;
    (void)!write(shell_state().signal_pipe[1], &byte, 1);
}

// A signal asks for the close that the window's close box would ask for.
void signal_received() {
    char bytes[16];
    while (read(shell_state().signal_pipe[0], bytes, sizeof bytes) > 0) {
    }
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->close();
    }
    if (link_state().busy_depth || copy_running()) {
        request_final_stop();
    }
    shell_state().close_pending = 1;
}

void dispatch_pending() {
    QAbstractEventDispatcher* events = QAbstractEventDispatcher::instance();
    while (events->processEvents(QEventLoop::AllEvents)) {
    }
}

void wait_events(int port_fd, int timeout_ms) {
    if (port_fd >= 0) {
        pollfd port{port_fd, POLLIN, 0};
        if (poll(&port, 1, 0) > 0) {
            if (port.revents & POLLIN) {
                return;
            }
            // A hung-up line would wake the wait at once and forever: wait
            // for window events and the time alone.
            port_fd = -1;
        }
    }
    if (port_fd >= 0) {
        if (!shell_state().port_notifier || shell_state().port_notifier->socket() != port_fd) {
            delete shell_state().port_notifier;
            shell_state().port_notifier = new QSocketNotifier(port_fd, QSocketNotifier::Read);
        }
        shell_state().port_notifier->setEnabled(true);
    }
    QTimer bound;
    bound.setTimerType(Qt::PreciseTimer);
    bound.setSingleShot(true);
    if (timeout_ms >= 0) {
        bound.start(timeout_ms);
    }
    QAbstractEventDispatcher::instance()->processEvents(QEventLoop::WaitForMoreEvents);
    if (shell_state().port_notifier) {
        shell_state().port_notifier->setEnabled(false);
    }
}

// However the program ends, even through exit() when the display is lost.
void end_at_exit() {
    end_program();
}

} // namespace

void install_event_hooks() {
    platform_state().front_hooks.dispatch_pending = dispatch_pending;
    platform_state().front_hooks.wait_events = wait_events;
    if (shell_state().signal_pipe[0] < 0 &&
        pipe2(shell_state().signal_pipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        auto* notifier =
            new QSocketNotifier(shell_state().signal_pipe[0], QSocketNotifier::Read, qApp);
        QObject::connect(notifier, &QSocketNotifier::activated, signal_received);
        struct sigaction action {};
        action.sa_handler = on_signal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
        std::atexit(end_at_exit);
    }
}

int run_main_loop() {
    QAbstractEventDispatcher* events = QAbstractEventDispatcher::instance();
    while (!shell_state().window_destroyed) {
        if (events->processEvents(QEventLoop::AllEvents)) {
            continue;
        }
        // Objects that asked to be deleted go only here, where nothing
        // lower on the stack can still be using them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (shell_state().window_destroyed) {
            break;
        }
        if (shell_state().close_pending && !copy_running()) {
            shell_state().close_pending = 0;
            panes_state().window_hooks.post_close();
        }
        idle_step();
        if (link_state().connected || link_state().follower_testing) {
            // Served without pause: sleep at most a tick, waking on input,
            // and not at all while received bytes wait unread.
            wait_for_input();
        } else {
            // The 55 ms timer wakes the loop while looking.
            wait_events(-1, -1);
        }
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete shell_state().port_notifier;
    shell_state().port_notifier = nullptr;
    end_program();
    return 0;
}
