#pragma once
// Everything the files layer keeps between calls: the copy running now, the
// line as its copies found it, and the files the service has open. A
// reset is the assignment of a fresh record.
#include "files/copy.h"
#include "files/fs.h"
#include "files/names.h"
#include "files/service.h"
#include "link/extension.h"
#include "platform/types.h"

// A small file of a directory walk whose whole-file request went in flight
// (REQ_XPUT, or while names are in force REQ_XNEW into the other computer
// and REQ_XGET from it), and what its answer said once it came.
struct SmallFileInFlight {
    char name[NAMED_NAME_SIZE];
    u8 attrib;
    ListedTime listed;
    u32 size;
    u32 crc;  // of the whole file sent, which its reply must give back
    u16 room; // of a REQ_XGET: the most file bytes its reply may carry
    u8 answered;
    i16 status; // XPUT_WRITTEN, XPUT_IDENTICAL, or anything else: copied again
};

struct FilesState {
    // The copy operation running now.
    u8 copying = 0;     // set from its start to its end
    u8 dest_remote = 0; // 1: the copy goes into the other computer
    // Names were in force when it began, and its paths are extended paths.
    u8 named = 0;
    // Its connection came back without names and kept without them when
    // asked again: the operation ends as without a link.
    u8 names_lost = 0;
    char source_path[NAMED_PATH_SIZE] = "";
    char dest_path[NAMED_PATH_SIZE] = "";
    // The other computer's requests are refused while this one's copy runs.
    u8 refuse_requests = 0;
    u8 busy_retries = 0; // busy answers in a row, each waited out
    // The item being copied has begun sending its data: blocks in flight
    // when the connection went may have left it with holes, so that an
    // attempt after that takes it up without the Replace question.
    u8 item_sending = 0;
    // How this operation answers the Replace question; an answer "to all"
    // is remembered here for the rest of it.
    u8 replace_policy = REPLACE_POLICY_ASK;
    // Why the last item failed when its check after the copy found it wrong
    // (OEM): "NAME changed while it was copied"; empty otherwise.
    char copy_failure[COPY_FAILURE_SIZE] = "";
    CopyFailure item_failure{};
    u8 failure_policy = FAILURE_ENDS_DIRECTORY;
    // Entries of directories left uncopied after a failed entry ended their
    // walk, and the name (OEM) of the last entry that ended one.
    u16 entries_left = 0;
    char ended_at[NAMED_NAME_SIZE] = "";
    // Failed entries inside directories already told, when the operation
    // goes on after failures.
    u16 failed_entries = 0;
    // Files left as they were, for the report: the same as their sources,
    // or different and not replaced (of those, how many for want of an
    // answer to the question).
    u16 identical = 0;
    u16 not_replaced = 0;
    u16 unanswered = 0;
    // The small files of the walk in flight, oldest first.
    SmallFileInFlight small_files[EXT_WINDOW_LIMIT] = {};
    u8 small_first = 0;
    u8 small_count = 0;

    // The largest block the copies of this connection send now: the largest
    // there is when the connection starts, then the size the line's failure
    // rate makes fastest; the link's speed and the block in force may ask
    // for less (a lost connection's quarter of a large block waits above a
    // classic one for the next one's). large_blocks_begun: large blocks came
    // in force on this connection and the limit has been raised to them.
    // The attempts of blocks at this limit, and how many of them failed.
    u16 block_limit = LARGEST_BLOCK;
    u8 large_blocks_begun = 0;
    u16 block_attempts = 0;
    u16 block_failures = 0;

    // The progress and the report.
    u32 copy_start_ticks = 0; // 32-bit ticks, so long copies keep true times
    Ticks progress_ticks = 0;
    // Positions of files passed, compared or transferred, for the report.
    u32 bytes_counted = 0;
    u32 counted_position = 0;
    char counted_path[NAMED_PATH_SIZE] = ""; // the source whose positions are counted
    // File bytes that crossed the line in this operation, for the speed.
    u32 bytes_transferred = 0;
    // The furthest position of the file being copied that this attempt
    // found equal or wrote, so that only a further one counts as progress.
    u32 reached = 0;
    char progress_name[NAMED_NAME_SIZE] = "";

    // The service.
    ServiceFile service_files[SERVICE_SLOTS] = {}; // by slot: SLOT_OWN, SLOT_PEER
    // The directory this computer shows as its own, the answer to
    // REQ_CURDIR: the window's left pane, or the directory zoltlink-cli was
    // started in.
    char current_directory[PATH_SIZE] = "";
    char list_path[PATH_SIZE] = ""; // the path a REQ_LIST lists, restored after
    // Bit 0: the other computer read a file here; bit 1: it wrote here.
    u8 peer_changes = 0;
};

// The files layer's record of the context in force, made on first use.
FilesState& files_state();
