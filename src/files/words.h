#pragma once
// The texts the fronts show for the core's events: pure functions from the
// core's codes and reports to words, kept in one place so that the window
// and zoltlink-cli say the same.
#include "files/operation.h"
#include "platform/hooks.h"

// Why a copy cannot start; empty for COPY_CAN_START and COPY_OTHER_RUNS,
// which say nothing.
const char* copy_start_text(u8 start);
// The report that ends a copy operation (or tells why it did not start),
// in the screen's characters: "Ready: 2 items, 1.5 KB in 3 s.".
void copy_report_text(const CopyReport& report, char* out, int size);
// The progress line of a copy, in the screen's characters:
// "NOTES.TXT:  1.0 KB of 10.0 KB   512 bytes/s".
void copy_progress_text(const CopyProgress& progress, char* out, int size);
// The notice of a settings file that cannot be written.
const char* settings_unsaved_text();
