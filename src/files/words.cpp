/*
 * Turns the core's reports, link states and questions into English text, written to a buffer of
 * the caller's with its size or returned as a fixed string. Nothing is kept between calls: the
 * words follow from the arguments and, for file names, from whether real names are in force at
 * that moment. The link status is built by appending piece after piece to the buffer, while the
 * copy texts and the question are composed first and written in one go. Text with a file name in
 * it passes through copy_names_to_screen before it is shown.
 */
#include "files/words.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "files/names.h"
#include "link/protocol.h"
#include "platform/bounded_text.h"
#include "platform/format.h"
#include "platform/port_diagnosis.h"
#include "platform/text.h"

namespace {

// A text with names in it as the screen shows it: the names are real
// (UTF-8) while the link has them, else OEM.
void copy_names_to_screen(char* out, const char* text, int size) {
    // Asked anew at each call, since the link can gain or lose real names while the program runs;
    // converting a UTF-8 name as if it were OEM would garble its non-ASCII letters.
    if (names_in_force()) {
        copy_bounded(out, text, size);
    } else {
        copy_oem_to_ansi(out, text, size);
    }
}

// Indexed by the low two bits of the peer's kind, so the order is fixed by the protocol and the
// array must keep four entries.
const char* const OS_NAMES[4] = {"MS-DOS", "Windows 3.1", "Windows 9x/XP", "Windows 11"};

// "COM1 (/dev/ttyUSB0)": the port's COM number and what it names.
void append_port(char* out, int size, const LinkStatusPort& port) {
    append_text(out, size_t(size), "COM%d (%s)", port.com, port.device);
}

// Minutes are not folded into hours: 7 seconds give "0:07", 3,661 give "61:01". The trailing
// spaces set the time apart from the sentence that follows.
void append_elapsed(char* out, int size, u32 seconds) {
    append_text(out, size_t(size), "%u:%02u   ", unsigned(seconds / 60), unsigned(seconds % 60));
}

} // namespace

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

namespace {

// The files a report counts apart from the copied items, when there are
// any: ", 2 identical, 1 not replaced"; after them the copied items are
// said to be copied.
std::string files_left_text(const CopyReport& report) {
    // With nothing to count apart, the word "copied" is left out too: "Ready: 2 items, 1.5 KB in 3
    // s." against "Ready: 2 items copied, 1 identical, 1.5 KB in 3 s."
    if (report.identical == 0 && report.not_replaced == 0) {
        return "";
    }
    std::string text = " copied";
    if (report.identical != 0) {
        text += ", " + std::to_string(report.identical) + " identical";
    }
    if (report.not_replaced != 0) {
        text += ", " + std::to_string(report.not_replaced) + " not replaced";
    }
    return text;
}

// What the report knows of the failures: why the last item failed after
// its check, and where a failed entry ended its directory with what it
// left: ": A.TXT changed while it was copied; B.TXT ended the copy of its
// directory, 3 entries after it were not copied". Empty when it knows
// nothing more than that some failed.
std::string failures_text(const CopyReport& report) {
    std::string text;
    if (report.failure[0]) {
        text += std::string("; ") + report.failure;
    }
    if (report.entries_left != 0) {
        text += std::string("; ") + report.ended_at + " ended the copy of its directory, " +
                std::to_string(report.entries_left) +
                (report.entries_left == 1 ? " entry after it was" : " entries after it were") +
                " not copied";
    }
    // Each part above begins with "; ", so dropping the first character and putting a colon before
    // the rest turns "; A; B" into ": A; B", whichever parts are present.
    return text.empty() ? text : ":" + text.substr(1);
}

} // namespace

// The order of the tests decides what is told: a copy that did not start hides all else, and an
// outcome tested here hides the count of failures. Outcomes are error codes with a minus sign. The
// count of copied items appears only when nothing failed.
void copy_report_text(const CopyReport& report, char* out, int size) {
    if (report.start != COPY_CAN_START) {
        copy_bounded(out, copy_start_text(report.start), size);
    } else if (report.outcome == -ERR_STOPPED) {
        copy_bounded(out, "Stopped. Copy again to go on where it stopped.", size);
    } else if (report.outcome == -ERR_DISK_FULL) {
        copy_bounded(out, "The disk is full.", size);
    } else if (report.outcome == -ERR_BUSY) {
        copy_bounded(out, "The other computer is copying. Try again when it is ready.", size);
    } else if (report.failed != 0) {
        // The names are as every name; the rest of the report is ASCII.
        copy_names_to_screen(
            out, ("Some files could not be copied" + failures_text(report) + ".").c_str(), size);
    } else {
        char bytes[12];
        std::snprintf(out, size_t(size), "Ready: %u %s%s, %s in %lu s.", unsigned(report.copied),
                      report.copied == 1 ? "item" : "items", files_left_text(report).c_str(),
                      format_size(bytes, report.bytes), static_cast<unsigned long>(report.seconds));
    }
}

void copy_progress_text(const CopyProgress& progress, char* out, int size) {
    char speed_text[20] = "";
    if (progress.speed_known) {
        char speed[12];
        std::snprintf(speed_text, sizeof speed_text, "   %s/s", format_size(speed, progress.speed));
    }
    // Two buffers, because both sizes are formatted for the same snprintf call and one would
    // overwrite the other.
    char done[12];
    char whole[12];
    char rest[64];
    std::snprintf(rest, sizeof rest, ":  %s of %s%s", format_size(done, progress.position),
                  format_size(whole, progress.total), speed_text);
    const char* lead = progress.own ? "" : "The other computer is copying ";
    // A real name too long for the line is cut at a character, so that
    // the sizes stay in it.
    std::string name = progress.name;
    // 99 is the line's 100 bytes less the terminating zero. With the 34 characters of ":  1.0 KB
    // of 10.0 KB   512 bytes/s" an own copy leaves 65 bytes for the name, the other computer's 35.
    // The lead is 30 characters and rest at most 63, so room is at least 6 and the subtraction of
    // 3 below cannot wrap.
    const std::size_t room = 99 - std::strlen(lead) - std::strlen(rest);
    if (name.size() > room) {
        std::size_t cut = room - 3;
        // Bytes of the form 10xxxxxx continue a UTF-8 character. Stepping back until the first
        // byte dropped starts a character keeps the part before it whole.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        name = name.substr(0, cut) + "...";
    }
    char line[100];
    std::snprintf(line, sizeof line, "%s%s%s", lead, name.c_str(), rest);
    copy_names_to_screen(out, line, size);
}

void link_status_text(const LinkStatus& status, char* out, int size) {
    // The pieces are appended to what the buffer holds, so it must start empty; this also leaves
    // the empty text when no case writes anything. The size must be at least 1.
    out[0] = 0;
    char rate[16];
    format_thousands(rate, status.speed);
    switch (status.state) {
    case LINK_STATUS_LOOKING:
        append_elapsed(out, size, status.elapsed_seconds);
        append_text(out, size_t(size), "%s", "Looking on ");
        for (u8 i = 0; i < status.port_count; ++i) {
            append_text(out, size_t(size), "%s", i == 0 ? "" : ", ");
            append_port(out, size, status.ports[i]);
        }
        append_text(out, size_t(size), " at 9,600 baud. Sent %u %s, ", unsigned(status.calls),
                    status.calls == 1 ? "call" : "calls");
        // Garbled bytes alone already count as a sign of life: no answers and 3 garbled give "0
        // answers, 3 garbled."
        if (status.answers == 0 && status.garbled == 0) {
            append_text(out, size_t(size), "%s", "no answer yet.");
        } else {
            append_text(out, size_t(size), "%u %s, %u garbled.", unsigned(status.answers),
                        status.answers == 1 ? "answer" : "answers", unsigned(status.garbled));
        }
        return;
    case LINK_STATUS_TESTING:
        append_elapsed(out, size, status.elapsed_seconds);
        append_text(out, size_t(size), "%s", "Found the other computer on ");
        // In the testing, connected and waiting states the engine puts the port in use first and
        // alone, so only ports[0] is read.
        append_port(out, size, status.ports[0]);
        append_text(out, size_t(size), ". Testing %s baud.", rate);
        return;
    case LINK_STATUS_CONNECTED:
        // The Linux flag is looked at first, as the four kinds have no name for it. The mask keeps
        // the index within OS_NAMES.
        append_text(out, size_t(size), "Connected to %s at %s baud on ",
                    status.peer_linux ? "Linux" : OS_NAMES[status.peer_kind & 3], rate);
        append_port(out, size, status.ports[0]);
        append_text(out, size_t(size), "%s",
                    !status.extended    ? "."
                    : status.real_names ? ", extended link."
                                        : ", extended link with DOS names.");
        return;
    case LINK_STATUS_WAITING:
        append_text(out, size_t(size), "%s", "Waiting for the other computer to answer on ");
        append_port(out, size, status.ports[0]);
        append_text(out, size_t(size), "%s", "...");
        return;
    case LINK_STATUS_GONE:
        for (u8 i = 0; i < status.port_count; ++i) {
            append_text(out, size_t(size), "%s", i == 0 ? "" : ", ");
            append_port(out, size, status.ports[i]);
        }
        append_text(out, size_t(size), "%s",
                    status.port_count == 1
                        ? " is gone; it is opened again when it comes back."
                        : " are gone; they are opened again when they come back.");
        return;
    case LINK_STATUS_LOST:
        copy_bounded(out, "The connection is lost. Looking for the other computer.", size);
        return;
    case LINK_STATUS_PORTS_OPEN:
        copy_bounded(out, "Looking for the other computer. Start ZOLT Link there too.", size);
        return;
    default:
        // Ports are numbered from 1, so 0 means that no port failed to open, and the text stays
        // empty.
        if (status.failed.com != 0) {
            describe_com_open_failure(status.failed.com, status.failed.device,
                                      status.failed.open_error, out, size);
        }
        return;
    }
}

namespace {

// "This computer's: 1024 bytes, 03/14/94 10:30AM"
void facts_line(const char* whose, const FileFactsShown& facts, char* out, int size) {
    // With the longer label, a ten-digit size and a date like the one above, a line takes 56
    // characters, within the 64 bytes the caller gives it.
    char date[20];
    std::snprintf(out, size_t(size), "%s: %lu %s, %s", whose,
                  static_cast<unsigned long>(facts.size), facts.size == 1 ? "byte" : "bytes",
                  format_date(date, facts.date, facts.time));
}

} // namespace

// The file to be replaced is always the destination's. When the copy goes onto this computer, its
// own facts come first and the other computer's second; otherwise the two change places.
void replace_question_text(const ReplaceQuestion& question, char* out, int size) {
    const char* here = "This computer's";
    const char* there = "The other computer's";
    const char* destination = question.onto_this_computer ? here : there;
    const char* source = question.onto_this_computer ? there : here;
    char replaced[64];
    char replacing[64];
    facts_line(destination, question.destination, replaced, sizeof replaced);
    facts_line(source, question.source, replacing, sizeof replacing);
    char name[NAMED_NAME_SIZE];
    // Only the name is converted, before it is put into the sentence, as the words around it are
    // ASCII.
    copy_names_to_screen(name, question.name, sizeof name);
    std::snprintf(out, size_t(size),
                  "\"%s\" is on %s already, and it is different. Replace it with %s?\n%s\n%s", name,
                  question.onto_this_computer ? "this computer" : "the other computer",
                  question.onto_this_computer ? "the other computer's" : "this computer's",
                  replaced, replacing);
}

const char* settings_unsaved_text() {
    return "The settings cannot be saved in ZOLTLINK.INI; they hold until ZOLT Link ends.";
}

void refused_peer_text(u32 user_id, char* out, int size) {
    // This value stands for no user, so it is tested before the number is printed as an id.
    if (user_id == PEER_USER_UNKNOWN) {
        copy_bounded(out, "refused a connection whose user is not known", size);
        return;
    }
    std::snprintf(out, size_t(size),
                  "refused a connection from user id %u: only this user and root may connect "
                  "(--allow-any-user, or AllowAnyUser=1 in \"Ports\", lets any user)",
                  unsigned(user_id));
}
