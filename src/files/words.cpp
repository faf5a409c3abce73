#include "files/words.h"

#include <cstdio>

#include "link/protocol.h"
#include "platform/format.h"
#include "platform/text.h"

const char* copy_start_text(u8 start) {
    switch (start) {
    case COPY_NO_CONNECTION:
        return "There is no connection.";
    case COPY_NO_DIRECTORIES:
        return "First open a directory on both sides.";
    default:
        return "";
    }
}

void copy_report_text(const CopyReport& report, char* out, int size) {
    if (report.start != COPY_CAN_START) {
        copy_bounded(out, copy_start_text(report.start), size);
    } else if (report.outcome == -ERR_STOPPED) {
        copy_bounded(out, "Stopped. Copy again to go on where it stopped.", size);
    } else if (report.outcome == -ERR_DISK_FULL) {
        copy_bounded(out, "The disk is full.", size);
    } else if (report.outcome == -ERR_BUSY) {
        copy_bounded(out, "The other computer is copying. Try again when it is ready.", size);
    } else if (report.failed != 0 && report.failure[0]) {
        // The name is OEM, as every name; the rest of the report is ASCII.
        char oem[160];
        std::snprintf(oem, sizeof oem, "Some files could not be copied: %s.", report.failure);
        copy_oem_to_ansi(out, oem, size);
    } else if (report.failed != 0) {
        copy_bounded(out, "Some files could not be copied.", size);
    } else {
        char bytes[12];
        std::snprintf(out, size_t(size), "Ready: %u %s, %s in %lu s.", unsigned(report.copied),
                      report.copied == 1 ? "item" : "items", format_size(bytes, report.bytes),
                      static_cast<unsigned long>(report.seconds));
    }
}

void copy_progress_text(const CopyProgress& progress, char* out, int size) {
    char speed_text[20] = "";
    if (progress.speed_known) {
        char speed[12];
        std::snprintf(speed_text, sizeof speed_text, "   %s/s", format_size(speed, progress.speed));
    }
    char done[12];
    char whole[12];
    char line[100];
    std::snprintf(line, sizeof line, "%s%s:  %s of %s%s",
                  progress.own ? "" : "The other computer is copying ", progress.name,
                  format_size(done, progress.position), format_size(whole, progress.total),
                  speed_text);
    copy_oem_to_ansi(out, line, size);
}

const char* settings_unsaved_text() {
    return "The settings cannot be saved in ZOLTLINK.INI; they hold until ZOLT Link ends.";
}
