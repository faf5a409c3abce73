#pragma once
// The two panes: this computer (0, left) and the other computer (1, right).
#include "platform/types.h"

constexpr u16 PANE_ENTRIES = 1400;

struct FileEntry {
    u8 attrib;
    u16 time;
    u16 date;
    u32 size;
    char name[14];
};

struct Rect {
    int left, top, right, bottom;
};

struct Pane {
    char* path;         // 260 bytes, OEM; empty for the drive list
    FileEntry* entries; // PANE_ENTRIES entries
    u16 count;
    Rect header;
};

extern Pane panes[2];
extern u8 busy_depth;
extern u8 copying;
extern u16 selection_indexes[PANE_ENTRIES];

// Allocates both entry blocks once; false when memory cannot be had.
bool allocate_panes();

void copy_bounded(char* destination, const char* source, int n);
const char* file_name_part(const char* path);
void copy_oem_to_ansi(char* destination, const char* source, int n);
bool directory_exists(const char* path);

u8 list_pane(int pane);
void fill_list_box(int pane);
void open_entry_name(int pane, const char* name);
void open_caret_entry(int pane);
void same_directory(int target);
bool copy_ready();
void begin_copy(int source);
void copy_selection(int source);
// The copies below return what the operation came to: 0 when every item
// was copied, the result that ended it (ERR_STOPPED, ERR_DISK_FULL,
// ERR_BUSY), ERR_FAILED when some item failed or no copy could start, and
// ERR_NO_LINK when none could start for want of a connection.
// copy_selection over list indexes given directly.
i16 copy_indexes(int source, const u16* indexes, int n);
// One copy operation from pane source's side over full paths, each with its
// own directory and its entry's attribute byte.
i16 copy_paths(int source, const char* const* paths, const u8* attribs, int n);
// This computer's files dropped on the window, as DOS paths: sent into the
// directory of pane 1.
i16 drop_files(const char* const* paths, int n);
bool entry_precedes(const FileEntry& a, const FileEntry& b);
void sort_entries(FileEntry* first, int n);
