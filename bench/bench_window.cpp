// Figures of the window front: listing and drawing a directory of 1,400
// entries, and the processor time the idle window takes while connected.
#include "panes/panes_state.h"
#include "support/cable.h"
#include "support/process.h"

#include "link/engine.h"
#include "link/link_state.h"
#include "panes/file_list_qt.h"
#include "panes/pane.h"
#include "platform/ini.h"
#include "shell/loop_qt.h"
#include "shell/main_window_qt.h"
#include "shell/shell.h"
#include "shell/startup_qt.h"

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Processor time of this process alone: RUSAGE_SELF adds up its threads but leaves out child
// processes, so the serving side started below does not count.
double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Puts the drive in front and turns each slash around: "/tmp/zbXXXXXX/many" gives
// "C:\tmp\zbXXXXXX\many". The host path must be absolute, or the result has no backslash after the
// colon.
std::string dos_path(const std::string& host) {
    std::string path = "C:" + host;
    for (char& c : path) {
        c = c == '/' ? '\\' : c;
    }
    return path;
}

void set(const std::string& ini, const char* section, const char* key, const std::string& v) {
    ini_write(ini.c_str(), section, key, v.c_str());
}

} // namespace

int main(int argc, char** argv) {
    // Set before QApplication is constructed, since that is when Qt picks its platform. The final
    // 0 keeps a value already in the environment, so the run can also be watched on a real
    // display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    char pattern[] = "/tmp/zbXXXXXX";
    if (!mkdtemp(pattern)) {
        return 1;
    }
    const std::string top = pattern;
    const std::string listed = top + "/many";
    std::filesystem::create_directories(listed);
    for (int i = 0; i < 1399; ++i) {
        char name[16];
        // 7919 shares no factor with 10000, so the 1,399 names all differ, yet they are created
        // out of order: F0000, F7919, F5838, F3757.
        std::snprintf(name, sizeof name, "/F%04d.TXT", (i * 7919) % 10000);
        std::ofstream(listed + name) << i;
    }

    Cable cable;
    if (!cable_start(cable, {.timeout_s = 120})) {
        std::fprintf(stderr, "the cable did not start\n");
        return 1;
    }
    Process other;
    process_start(other, {ZL_BINARY_DIR "/src/cli/zoltlink-cli", "--port", cable.b, "serve"});

    setenv("XDG_CONFIG_HOME", (top + "/config").c_str(), 1);
    const std::string ini = top + "/config/zoltlink/ZOLTLINK.INI";
    set(ini, "Ports", "COM1", cable.a);
    set(ini, "ZOLT Link", "Port", "1");
    set(ini, "ZOLT Link", "Directory", dos_path(listed));
    if (!start_program()) {
        return 1;
    }
    shell_state().main_window->resize(620, 900);
    // Handles the events pending after the resize now, so that they do not fall into the first
    // timed round.
    QApplication::processEvents();

    // Listing and drawing: list_pane fills the list; a repaint draws the
    // rows in view; a walk page by page draws every row once.
    const int rounds = 20;
    auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        list_pane(0);
        // repaint() draws before it returns, where update() would only queue the drawing and leave
        // it outside the measured time.
        panes_state().file_lists[0]->viewport()->repaint();
    }
    const double list_ms = ms_since(start) / rounds;
    start = Clock::now();
    for (int row = 0; row < panes_state().panes[0].count; row += 40) {
        panes_state().file_lists[0]->scrollTo(panes_state().file_lists[0]->model()->index(row, 0));
        panes_state().file_lists[0]->viewport()->repaint();
    }
    const double walk_ms = ms_since(start);
    std::printf("entries listed: %u\n", panes_state().panes[0].count);
    std::printf("list and draw the view: %.2f ms\n", list_ms);
    std::printf("draw all %u rows, a view at a time: %.2f ms\n", panes_state().panes[0].count,
                walk_ms);

    // The idle window while connected, over ten seconds.
    double cpu_start = 0;
    Clock::time_point idle_start;
    // Negative means not measured; it stays so if the window closes before ten seconds have been
    // timed.
    double share = -1;
    QTimer watch;
    watch.setInterval(100);
    // The first tick that finds the link up and the remote list in state 1 only takes the starting
    // figures, so start-up and connecting are not counted. cpu_start at 0 marks that this has not
    // happened yet.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!link_state().connected || shell_state().remote_list_state != 1) {
            return;
        }
        if (cpu_start == 0) {
            cpu_start = cpu_seconds();
            idle_start = Clock::now();
            return;
        }
        if (ms_since(idle_start) >= 10000) {
            // Divides by the time really elapsed, as a tick can come late: 0.05 s of processor
            // time over 10.1 s gives about 0.50 %.
            share = (cpu_seconds() - cpu_start) / (ms_since(idle_start) / 1000) * 100;
            shell_state().main_window->close();
        }
    });
    watch.start();
    // Bounds the wait for a connection and the ten measured seconds together; without it, a link
    // that never comes up would keep the loop running.
    QTimer::singleShot(60000, [] { shell_state().main_window->close(); });
    run_main_loop();
    if (share >= 0) {
        std::printf("idle window while connected: %.2f %% of one core\n", share);
    } else {
        std::printf("idle window while connected: no connection within 60 s\n");
    }
    process_stop(other, 5000);
    cable_stop(cable);
    std::filesystem::remove_all(top);
    return 0;
}
