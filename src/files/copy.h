#pragma once
// The copy engine: files and trees in either direction, compared 32 KB at a
// time by CRC-32 before anything is sent.
#include "platform/types.h"

extern u8 dest_remote;
extern char source_path[260];
extern char dest_path[260];
extern u8 refuse_requests;
extern u8 busy_retries; // busy answers in a row, each waited out
// Why the last item failed when its check after the copy found it wrong
// (OEM): "NAME changed while it was copied"; empty otherwise.
extern char copy_failure[64];
extern u8 replace_all; // 0 ask, 'Y' replace all, 'N' skip all
// The largest block the copies of this connection send now: the largest
// there is when the connection starts, halved after line trouble and
// doubled again after quiet blocks; the link's speed may ask for less.
extern u16 block_limit;
extern u32 copy_start_ticks; // 32-bit ticks, so long copies keep true times
extern Ticks progress_ticks;
// Positions of files passed, compared or transferred, for the report.
extern u32 bytes_counted;
extern u32 counted_position;
// File bytes that crossed the line in this operation, for the speed.
extern u32 bytes_transferred;
extern char progress_name[13];

// The steps of a copy that can make an item fail.
enum CopyStep : u8 {
    COPY_STEP_OPEN,           // opening the source
    COPY_STEP_COMPARE,        // reading a file to compare it
    COPY_STEP_CREATE,         // creating or reopening the destination
    COPY_STEP_READ,           // reading the source
    COPY_STEP_WRITE,          // writing the destination
    COPY_STEP_MAKE_DIRECTORY, // making the destination directory
    COPY_STEP_LIST,           // listing a source directory
    COPY_STEP_REPLY,          // a reply that does not answer the request
    COPY_STEP_NAME,           // a listed name that would lead out of its directory
    COPY_STEP_PATH_LENGTH,    // a path that would pass 259 characters
    COPY_STEP_DIRECTORY_SIZE, // a directory of more entries than an index reaches
    COPY_STEP_CHANGED,        // the source changed while it was copied
    COPY_STEP_MISMATCH,       // the destination did not match its source when sent again
    COPY_STEP_COMPLETE,       // giving the destination its time and attributes, and closing it
};

// Where the item being copied last failed: the step, the side that took it
// (1 the other computer), and the DOS path it concerned.
struct CopyFailure {
    u8 step;
    u8 remote;
    char path[260];
};
extern CopyFailure item_failure;

// Copies the entry name (with its attribute byte) of source_path into
// dest_path, a directory with everything in it; both paths are as they
// were when it returns. 0, or minus an error code; a lost link and a busy
// other computer are waited out here. Yields while it waits.
i16 copy_item(const char* name, u8 attrib);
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

// The Replace question: replace_all's answer, or the front's.
u8 ask_replace(const char* name);

// A connection has ended: what its copies learnt of the line goes with it.
void forget_line_trouble();

// Every variable of the copy engine at its start value.
void copy_reset();
