#pragma once
// Copy operations: items copied in one direction under one report, started
// by either front with the directories and the Replace policy as arguments.
#include "files/copy.h"
#include "platform/types.h"

// Whether a copy can start between two directories now.
enum CopyStart : u8 {
    COPY_CAN_START,
    COPY_NO_CONNECTION,  // the link is not connected
    COPY_NO_DIRECTORIES, // a side has no directory open
    COPY_OTHER_RUNS,     // another operation runs
};

// What a copy operation came to, for its caller to report.
struct CopyReport {
    // 0 when every item was copied, the result that ended the operation
    // (-ERR_STOPPED, -ERR_DISK_FULL, -ERR_BUSY), -ERR_FAILED when some item
    // failed or no copy could start (another operation runs), and
    // -ERR_NO_LINK when none could start for want of a connection or a copy
    // by names met a connection that came back without them.
    i16 outcome = 0;
    u8 start = COPY_CAN_START; // why the operation did not start, if it did not
    u16 copied = 0;            // items copied, a file left as it was not among them
    u16 failed = 0;
    // Files left as they were, in the items or below them: the same as
    // their sources; different and not replaced; of those, left for want of
    // an answer to the Replace question.
    u16 identical = 0;
    u16 not_replaced = 0;
    u16 unanswered = 0;
    u32 bytes = 0;   // positions of the files passed, compared or transferred
    u32 seconds = 0; // how long it ran
    // Why the last item failed when its check after the copy found it
    // wrong (OEM), as copy_failure; empty otherwise.
    char failure[COPY_FAILURE_SIZE] = "";
    // Entries of directories not copied because a failed entry ended their
    // directory, and the name (OEM) of the last entry that ended one.
    u16 entries_left = 0;
    char ended_at[NAMED_NAME_SIZE] = "";
};

// Whether this computer's own copy operation runs now.
bool copy_running();
// While a front takes a copy's paths from the other computer before the
// copy begins, the other computer's file requests are answered busy as the
// copy's own requests would find them (listings are served): its copy must
// not run through the lookup and leave this one without a link.
void hold_peer_requests(bool held);
// Bit 0: the other computer read a file here, bit 1: it wrote here, since
// the last call; clears both.
u8 take_peer_changes();

// Whether a copy can start between these directories now: the link is
// connected and both are given.
CopyStart copy_can_start(const char* source_dir, const char* dest_dir);

// The operations below run one copy operation in the direction dest_remote
// (1: into the other computer), answering the Replace question by policy,
// going on after a failed file of a directory by failures, and return its
// report.

// The entries names of source_dir, each with its attribute byte and, where
// the front has it (else nullptr), the time its listing showed, into
// dest_dir. A directory made on this computer takes that time.
CopyReport copy_names(u8 dest_remote, const char* source_dir, const char* const* names,
                      const u8* attribs, const ListedTime* listed, int n, const char* dest_dir,
                      ReplacePolicy policy = REPLACE_POLICY_ASK,
                      FailurePolicy failures = FAILURE_ENDS_DIRECTORY);
// Items given by full paths, each from its own directory, into dest_dir;
// attribs and listed as for copy_names.
CopyReport copy_paths(u8 dest_remote, const char* const* paths, const u8* attribs,
                      const ListedTime* listed, int n, const char* dest_dir,
                      ReplacePolicy policy = REPLACE_POLICY_ASK,
                      FailurePolicy failures = FAILURE_ENDS_DIRECTORY);
// This computer's files and directories, by DOS paths, into dest_dir of the
// other computer; their attributes are read here.
CopyReport drop_files(const char* const* paths, int n, const char* dest_dir,
                      ReplacePolicy policy = REPLACE_POLICY_ASK,
                      FailurePolicy failures = FAILURE_ENDS_DIRECTORY);

// Ends an operation: clears its state and returns its report.
CopyReport report_copy_end(i16 last_result, u16 copied, u16 failed);
