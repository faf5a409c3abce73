// zoltlink: the program a user starts, with its window.
#include "shell/startup_qt.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void print_usage() {
    std::printf("Usage: zoltlink [OPTION]...\n"
                "Copies files between this computer and another one joined by a serial\n"
                "null-modem cable, in a window.\n"
                "\n"
                "  -h, --help     show this text and exit\n"
                "  -V, --version  show the version and exit\n"
                "\n"
                "Qt's options apply too, such as -geometry WxH+X+Y and -platform NAME.\n"
                "The settings are in $XDG_CONFIG_HOME/zoltlink/ZOLTLINK.INI (by default\n"
                "~/.config/zoltlink/ZOLTLINK.INI). Without a display, zoltlink-cli does the\n"
                "same work.\n");
}

QtMessageHandler default_messages;
// What Qt's window-system plugins said while the application started, held
// back so that a failure to reach a display shows as one line.
std::string platform_messages;

void hold_platform_messages(QtMsgType type, const QMessageLogContext& context,
                            const QString& message) {
    if (type == QtFatalMsg) {
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
            std::fprintf(stderr, "zoltlink: no display to open the window on (neither DISPLAY "
                                 "nor WAYLAND_DISPLAY is set); zoltlink-cli works without one\n");
        } else {
            const std::string reason =
                platform_messages.empty()
                    ? message.section(QLatin1Char('\n'), 0, 0).toStdString()
                    : platform_messages.substr(0, platform_messages.find('\n'));
            std::fprintf(stderr, "zoltlink: cannot open the window: %s\n", reason.c_str());
        }
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (context.category && std::strncmp(context.category, "qt.qpa", 6) == 0) {
        platform_messages += std::string(context.category) + ": " + message.toStdString() + "\n";
        return;
    }
    default_messages(type, context, message);
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            print_usage();
            return 0;
        }
        if (std::strcmp(argv[i], "-V") == 0 || std::strcmp(argv[i], "--version") == 0) {
            std::printf("zoltlink (ZOLT Link) %s\n", ZL_VERSION);
            return 0;
        }
    }
    default_messages = qInstallMessageHandler(hold_platform_messages);
    QApplication application(argc, argv);
    qInstallMessageHandler(default_messages);
    std::fputs(platform_messages.c_str(), stderr);
    QApplication::setApplicationName(QStringLiteral("zoltlink"));
    QApplication::setDesktopFileName(QStringLiteral("zoltlink"));
    return win_main();
}
