#include "shell/served_dialog_qt.h"

#include "link/engine.h"
#include "link/link_state.h"
#include "link/ports.h"
#include "shell/dialog_units_qt.h"

#include <QTimerEvent>

ServedDialog::ServedDialog(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint) {
    setFont(dialog_font());
    startTimer(55, Qt::PreciseTimer);
}

void ServedDialog::timerEvent(QTimerEvent*) {
    // As the main loop's idle step does: the link while a port is open,
    // with every command refused while it waits for the other computer.
    // link_step may dispatch window events meanwhile; Qt delivers no
    // further event of a timer while its handler runs, so no second step,
    // and no second request, starts inside the first.
    if (link_state().port_count == 0) {
        return;
    }
    enter_busy();
    link_step();
    leave_busy();
}
