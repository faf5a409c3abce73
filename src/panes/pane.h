#pragma once
// The two panes: this computer (0, left) and the other computer (1, right).
#include "files/names.h"
#include "files/operation.h"
#include "platform/rect.h"
#include "platform/types.h"

#include <string>

constexpr u16 PANE_ENTRIES = 1400;

// An entry of a classic listing (an OEM name, a DOS time) or, with named
// set, of an extended one (a UTF-8 name, the time in mtime_ns and the
// permission bits in mode, 0 unknown).
struct FileEntry {
    u8 attrib;
    u16 time;
    u16 date;
    u64 size;
    char name[NAMED_NAME_SIZE];
    i64 mtime_ns = 0;
    u16 mode = 0;
    bool named = false;
    bool drive = false; // of a drive list with real names, where any name may be a file's
};

// The parent entry "..", and a drive of the drive list ("C:").
bool parent_entry(const FileEntry& e);
bool drive_entry(const FileEntry& e);

struct Pane {
    // The path in force, empty for the drive list: dos_path while the link
    // has no real names, else named_path.
    char* path;
    char* dos_path; // PATH_SIZE bytes, OEM
    char named_path[NAMED_PATH_SIZE];
    bool named;         // path is named_path and the list holds real names
    FileEntry* entries; // PANE_ENTRIES entries
    u16 count;
    Rect header;
};

// What list_pane came to; the idle step keeps it for pane 1, with
// LIST_NO_LINK for a pane forgotten while there is no connection.
enum : u8 {
    LIST_BUSY = 0, // the other computer was busy: the list is unchanged, try again
    LIST_DONE = 1,
    LIST_NO_LINK = 2,
    LIST_FAILED = 3, // the directory cannot be read; the status line says so
};

// Allocates both entry blocks once; false when memory cannot be had. Pane
// 0's path is the file service's current directory.
bool allocate_panes();

bool directory_exists(const char* path);
// The host directory pane 0 shows, as the DOS view resolves its path; empty
// for the drive list, for pane 1 and when the path resolves to no directory.
std::string pane_host_directory(int pane);

u8 list_pane(int pane);
void fill_list_box(int pane);
void open_entry_name(int pane, const char* name);
void open_caret_entry(int pane);
void same_directory(int target);
// Whether a copy between the two panes' directories may start now; shows
// the reason when not.
bool copy_ready();
// After a copy operation has returned: both lists show what it changed (when
// it ran), its report stands in the status line, and the window learns that
// it returned. Returns its outcome.
i16 show_copy_end(const CopyReport& report);
void copy_selection(int source);
// copy_selection over list indexes given directly; what the operation came
// to, as copy_names returns it.
i16 copy_indexes(int source, const u16* indexes, int n);
// This computer's files dropped on the window, as DOS paths: sent into the
// directory of pane 1.
void drop_on_window(const char* const* paths, int n);
// Puts both panes in the mode of the link: real names while they are in
// force, DOS names otherwise. Pane 0 keeps its directory (as the DOS view
// and the extended path name it), pane 1 starts at the drive list. True
// when a pane changed mode, so that both are to be listed again.
bool follow_names_mode();
// The size of the buffer path points to in the pane's mode.
int pane_path_size(int pane);
bool entry_precedes(const FileEntry& a, const FileEntry& b);
void sort_entries(FileEntry* first, int n);
