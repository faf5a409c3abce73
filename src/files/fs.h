#pragma once
// The only operations through which the program touches this computer's
// files: listings, the one service file, writing with a space check, times
// and attributes, directories, free space, and the two path operations.
// Paths are DOS paths in the OEM code page (at most 259 characters).
#include "platform/dosfs.h"
#include "platform/types.h"

constexpr int PATH_SIZE = 260;
constexpr u16 LISTING_LIMIT = 4096;

// FileInfo: attrib at 0, time at 1, date at 3, size at 5 (9 bytes).
constexpr u16 FILE_INFO_SIZE = 9;

// The one file open through these operations; -1 when none is.
extern int service_handle;

u8* put_listing_record(u8* destination, u8 attrib, u16 time, u16 date, u32 size, const char* name);
bool is_dot_entry(const char* name);
i16 list_directory(char* path, u16 start, u8 limit, u8* out);
i16 list_drives(u8* out);
bool open_for_reading(const char* path, u8* info);
bool seek_service_file(u32 offset);
u16 read_at(u32 offset, u8* buffer, u16 count);
u16 write_at(u32 offset, const u8* buffer, u16 count);
u8 open_for_writing(const char* path, u32 offset, u32 total);
void close_service_file();
int set_time_and_attributes(const char* path, u16 time, u16 date, u8 attrib);
u8 make_directory(const char* path);
u32 free_bytes(const char* path);
void join_path(char* base, const char* name);
int parent_path(char* path);
