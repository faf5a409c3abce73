#pragma once
// The headless front's state in one record. There is one front, so one record.
#include "cli/options.h"
#include "platform/types.h"

#include <csignal>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct CliState {
    FrontOptions front_options{nullptr, 30, VERBOSITY_NORMAL, false, false};

    // The main loop.
    volatile std::sig_atomic_t quit_signal = 0; // set by SIGINT or SIGTERM
    bool quit_stop_asked = false;               // the quit signal has asked for a final stop
    bool drives_mapped = false;
    std::uint64_t next_timer_ms = 0;
    // The status line as the window would show it, from the link's reports
    // and the copy's; and when its message was set (a passing looking text
    // waits STATUS_HOLD_MS after one).
    char status_text[160] = {};
    std::uint64_t message_set_at = 0;
    bool message_in_place = false;
    char printed_text[sizeof status_text] = {};
    char looking_text[sizeof status_text] = {};
    bool looking_printed = false;
    std::uint64_t looking_printed_at = 0;

    // A copy.
    char progress_text[100] = {};
    u32 progress_position = 0;
    u32 progress_total = 0;
    bool progress_in_place = false;
    bool progress_shown = false;
    std::uint64_t progress_printed_at = 0;
    char status_seen[sizeof status_text] = {};
    void (*front_dispatch)() = nullptr;
    // What the other computer's listings told of sources that then failed:
    // each source as asked for (in the link's form), as typed, with the reason.
    struct SourceReason {
        std::string path;
        std::string typed;
        const char* reason;
    };
    std::vector<SourceReason> source_reasons;
    // The other computer's paths of the copy in the link's form, each with
    // the form it was typed in, which the lines about its items show.
    std::vector<std::pair<std::string, std::string>> typed_forms;

    // A listing.
    ListFormat format = LIST_SHORT;
    bool first_entry = false; // no entry printed yet: JSON puts a comma before every other one
};

CliState& cli_state();
