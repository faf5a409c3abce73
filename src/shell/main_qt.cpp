// zoltlink: the program a user starts, with its window.
#include "shell/startup_qt.h"

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace {

// Qt's own options, which QApplication takes off the command line, and
// whether each takes a value (as the next word, or after "=").
const struct {
    const char* name;
    bool value;
} QT_OPTIONS[] = {
    {"platform", true},
    {"platformpluginpath", true},
    {"platformtheme", true},
    {"plugin", true},
    {"qwindowgeometry", true},
    {"geometry", true},
    {"qwindowicon", true},
    {"icon", true},
    {"qwindowtitle", true},
    {"title", true},
    {"session", true},
    {"display", true},
    {"name", true},
    {"style", true},
    {"stylesheet", true},
    {"qmljsdebugger", true},
    {"reverse", false},
    {"widgetcount", false},
    {"testability", false},
    {"nograb", false},
    {"dograb", false},
    {"sync", false},
};

enum Scan { SCAN_RUN, SCAN_HELP, SCAN_VERSION, SCAN_BAD_USAGE };

// The window takes no arguments of its own beyond help and version; every
// other word must be an option of Qt's, with its value. A bad word is said
// in error.
Scan scan_arguments(int argc, char** argv, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            return SCAN_HELP;
        }
        if (arg == "-V" || arg == "--version") {
            return SCAN_VERSION;
        }
        // "--" ends the options, and no arguments may follow.
        if (arg == "--" && i + 1 == argc) {
            return SCAN_RUN;
        }
        if (arg == "--" || arg.size() < 2 || arg[0] != '-') {
            error = std::string("unexpected argument '") + argv[arg == "--" ? i + 1 : i] + "'";
            return SCAN_BAD_USAGE;
        }
        // Qt takes its options with one dash or two.
        const std::size_t dashes = arg[1] == '-' ? 2 : 1;
        const std::size_t equals = arg.find('=');
        const std::string name =
            arg.substr(dashes, equals == std::string::npos ? equals : equals - dashes);
        const auto* known = std::find_if(std::begin(QT_OPTIONS), std::end(QT_OPTIONS),
                                         [&](const auto& o) { return name == o.name; });
        if (known == std::end(QT_OPTIONS)) {
            error = "unknown option '" + arg + "'";
            return SCAN_BAD_USAGE;
        }
        if (known->value && equals == std::string::npos && ++i >= argc) {
            error = "option '" + arg + "' needs a value";
            return SCAN_BAD_USAGE;
        }
    }
    return SCAN_RUN;
}

void print_usage() {
    std::printf("Usage: zoltlink [OPTION]...\n"
                "Copies files between this computer and another one joined by a serial\n"
                "null-modem cable, in a window.\n"
                "\n"
                "  -h, --help     show this text and exit\n"
                "  -V, --version  show the version and exit\n"
                "\n"
                "Qt's options apply too, such as -geometry WxH+X+Y, -platform NAME,\n"
                "-display NAME, -style NAME and -reverse; nothing else is taken.\n"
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
    std::string error;
    switch (scan_arguments(argc, argv, error)) {
    case SCAN_HELP:
        print_usage();
        return 0;
    case SCAN_VERSION:
        std::printf("zoltlink (ZOLT Link) %s\n", ZL_VERSION);
        return 0;
    case SCAN_BAD_USAGE:
        std::fprintf(stderr, "zoltlink: %s\nTry 'zoltlink --help' for more information.\n",
                     error.c_str());
        return 2;
    case SCAN_RUN:
        break;
    }
    default_messages = qInstallMessageHandler(hold_platform_messages);
    QApplication application(argc, argv);
    qInstallMessageHandler(default_messages);
    std::fputs(platform_messages.c_str(), stderr);
    QApplication::setApplicationName(QStringLiteral("zoltlink"));
    QApplication::setDesktopFileName(QStringLiteral("zoltlink"));
    return win_main();
}
