// zoltlink: the program a user starts, with its window.
#include "shell/startup_qt.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zoltlink"));
    QApplication::setDesktopFileName(QStringLiteral("zoltlink"));
    return win_main();
}
