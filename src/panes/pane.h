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
bool entry_precedes(const FileEntry& a, const FileEntry& b);
void sort_entries(FileEntry* first, int n);
