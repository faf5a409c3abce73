#pragma once
// The copy engine: files and trees in either direction, compared 32 KB at a
// time by CRC-32 before anything is sent.
#include "files/names.h"
#include "platform/hooks.h"
#include "platform/types.h"

// The most file bytes one request of a copy carries on a classic
// connection, and a whole small file always (its request and its reply
// stay classic frames); large blocks carry up to LARGEST_DATA_BLOCK.
constexpr u16 LARGEST_BLOCK = 4096;

// How a copy operation answers the Replace question for a file that is there
// already and differs.
enum ReplacePolicy : u8 {
    REPLACE_POLICY_ASK = 0,    // the front asks the user
    REPLACE_POLICY_ALL = 'Y',  // every such file is replaced
    REPLACE_POLICY_NONE = 'N', // every such file is left alone
};

// What a copy operation does after a file of a directory failed.
enum FailurePolicy : u8 {
    FAILURE_ENDS_DIRECTORY = 0, // the rest of the directory is left, and counted
    FAILURE_GOES_ON = 1,        // each failure is named and the other entries are copied
};

// Whether a result ends the whole operation rather than its item: a stop,
// a full disk, the other computer busy for longer than is waited out, or a
// copy by names whose connection came back without them (-ERR_NO_LINK).
bool ends_operation(i16 result);
// Tells the front about the item that failed, as files_state().item_failure
// notes it.
void tell_item_failed();

// The steps of a copy that can make an item fail.
enum CopyStep : u8 {
    COPY_STEP_OPEN,                // opening the source
    COPY_STEP_COMPARE,             // reading a file to compare it
    COPY_STEP_CREATE,              // creating or reopening the destination
    COPY_STEP_READ,                // reading the source
    COPY_STEP_WRITE,               // writing the destination
    COPY_STEP_MAKE_DIRECTORY,      // making the destination directory
    COPY_STEP_LIST,                // listing a source directory
    COPY_STEP_REPLY,               // a reply that does not answer the request
    COPY_STEP_NAME,                // a listed name that would lead out of its directory
    COPY_STEP_PATH_LENGTH,         // a path that would pass 259 characters
    COPY_STEP_DIRECTORY_SIZE,      // a directory of more entries than an index reaches
    COPY_STEP_CHANGED,             // the source changed while it was copied
    COPY_STEP_MISMATCH,            // the destination did not match its source when sent again
    COPY_STEP_COMPLETE,            // giving the destination its time and attributes, and closing it
    COPY_STEP_CREATE_NO_DIRECTORY, // creating a file of the other computer: its directory is not
                                   // there
    COPY_STEP_CREATE_REFUSED, // creating a file of the other computer: its directory is, it refused
};

// Where the item being copied last failed: the step, the side that took it
// (1 the other computer), and the path it concerned (DOS, or extended).
struct CopyFailure {
    u8 step;
    u8 remote;
    char path[NAMED_PATH_SIZE];
};

// Why an item failed, its name first: "NAME changed while it was copied".
constexpr u16 COPY_FAILURE_SIZE = NAMED_NAME_SIZE + 64;

// The time and date of an entry as its listing showed them.
struct ListedTime {
    u16 time, date;
    // While names are in force: nanoseconds since 1970 (0 = not known), and
    // the permission bits (0 = not known).
    i64 mtime_ns = 0;
    u16 mode = 0;
};
// Copies the entry name (with its attribute byte) of the operation's
// source_path into its dest_path, a directory with everything in it; both paths are as they
// were when it returns. 0, or minus an error code; a lost link and a busy
// other computer are waited out here. Yields while it waits. A directory
// made on this computer takes listed, when given, once its walk is done:
// the protocol gives the other computer no directory's time to set. A
// failed entry of a directory ends the directory (its entries not copied
// are counted) unless the operation goes on after failures: it is then told
// and counted, and the walk goes on.
i16 copy_item(const char* name, u8 attrib, const ListedTime* listed = nullptr);
// Copies the file source_path to dest_path, compared first; 0, or minus an
// error code (ERR_NO_LINK and ERR_BUSY for copy_item to wait out). After the
// last block the source and the whole destination are looked at again, and
// only a destination that matches a source left as it was is closed
// complete; one that does not match is sent again once from where it
// differs.
i16 copy_file(const char* name);
// The progress line of this computer's copy.
void show_copy_progress(const char* name, u32 position, u32 total);
// Bytes a second that crossed the line in this operation so far; 0 until it
// has run more than 9 ticks.
u32 transfer_speed();
// The other computer's copy as this computer serves it: never counted into
// a copy of this computer's own, which may be waiting meanwhile.
void show_served_copy_progress(const char* name, u32 position, u32 total);

// The Replace question: 'Y' or 'N' by the operation's policy, else the
// front's answer (an answer to all becomes the policy for the rest of the
// operation), 0 for Cancel, or 0xFF when no question can be asked.
u8 ask_replace(const ReplaceQuestion& question);

// The block the line carries best now: the speed's block within the limit
// the line's failures have left and the block in force (largest_block()).
// Listing pages keep within it too.
u16 line_block();
// After a request that carried a block of sent bytes at most, its result
// and the attempts the line spoilt or lost: the block limit moves to the
// size the failures so far make fastest, or to a quarter of sent for the
// next connection when this one was lost.
void note_block_sent(i16 result, u16 failed, u16 sent);

// A connection has ended: what its copies learnt of the line goes with it.
void forget_line_trouble();
