#pragma once
// The only operations through which the program touches this computer's
// files: listings, a service file (the descriptor handle, -1 when none is
// open), writing with a space check, times and attributes, directories,
// free space, and the two path operations. Paths are DOS paths in the OEM
// code page (at most 259 characters).
#include "platform/dosfs.h"
#include "platform/types.h"

constexpr int PATH_SIZE = 260;
constexpr u16 LISTING_LIMIT = 4096;

// FileInfo: attrib at 0, time at 1, date at 3, size at 5 (9 bytes).
constexpr u16 FILE_INFO_SIZE = 9;

// Listing replies: the index to ask for next (2 bytes, 0 at the end), then
// records of a FileInfo and a terminated name.
constexpr i16 FIRST_LISTING_RECORD = 2;

// Writes one record; returns the byte after it.
u8* put_listing_record(u8* destination, u8 attrib, u16 time, u16 date, u32 size, const char* name);

// One record of a listing reply; name points into the reply.
struct ListingRecord {
    u8 attrib;
    u16 time;
    u16 date;
    u32 size;
    const char* name;
};
// Reads the record at *at of a reply of length bytes and moves *at past
// it. False at the end of the reply, and at a record whose name is not
// terminated within the reply.
bool next_listing_record(const u8* reply, i16 length, i16* at, ListingRecord* record);

// "." or "..".
bool is_dot_entry(const char* name);
// A listing reply for path (the drives when empty) into out, from entry
// start on, at most limit records (0: as many as fit 4,096 bytes). Returns
// its length, or -1 when the path is not a readable directory. path is
// restored before it returns.
i16 list_directory(char* path, u16 start, u8 limit, u8* out);
// The reply listing the drives that are present.
i16 list_drives(u8* out);
// Opens a regular file as the service file handle and writes its FileInfo
// to info; false when it is missing, a directory or not readable.
bool open_for_reading(int& handle, const char* path, u8* info);
// Moves the service file to offset; false without one or past its reach.
bool seek_service_file(int handle, u32 offset);
// Reads count bytes at offset, fewer at the end of the file; 0 on error.
u16 read_at(int handle, u32 offset, u8* buffer, u16 count);
// Writes count bytes at offset; fewer when the disk fills, 0 on error.
u16 write_at(int handle, u32 offset, const u8* buffer, u16 count);
// Opens path as the service file handle for writing from offset (the file cut to
// that length; a new file only at 0; never past the file's end) with room
// for total bytes: 0,
// ERR_FAILED, or ERR_DISK_FULL when the free space is short.
u8 open_for_writing(int& handle, const char* path, u32 offset, u32 total);
// Whether the service file is still the file at path and at most limit
// bytes long: another program may have removed, replaced or extended it.
bool service_file_in_place(int handle, const char* path, u32 limit);
// Closes the service file, if one is open; false when its close failed
// (what was written may not have reached the disk).
bool close_service_file(int& handle);
// Closes the service file, written to its end, after it is given the time
// and attributes it is to have. One that cannot take them is left empty,
// so that no later copy compares it equal to its source and takes it for
// complete. 0, or ERR_FAILED when it could not take them or its close failed.
u8 close_written_file(int& handle, const char* path, u16 time, u16 date, u8 attrib);
// Closes the service file, written to its end, as close_written_file
// does, but giving it the time in nanoseconds and the permission bits of
// an extended request (never set-id).
u8 close_named_file(int& handle, i64 mtime_ns, u16 permissions);
// Sets the time in nanoseconds and the permission bits of what path names;
// a directory keeps its owner's right to enter and to write, so that it
// can take its files. 0, or 5 (access denied).
int set_named_time_and_mode(const char* path, i64 mtime_ns, u16 permissions);
// The time a file system takes for nanoseconds since 1970: whole seconds
// rounded down and the nanoseconds within them, so that no value reads as
// UTIME_NOW or UTIME_OMIT; the kernel clamps it to what the file system
// holds.
timespec host_time_of(i64 mtime_ns);
// A host file's modification time in nanoseconds since 1970.
i64 mtime_ns_of(const struct stat& st);
// Sets the modification time and the read-only attribute: 0, or the DOS
// error (2 not found, 5 access denied: the time or the attribute was not
// taken).
int set_time_and_attributes(const char* path, u16 time, u16 date, u8 attrib);
// Makes a directory, or finds one there already: 0, or ERR_FAILED.
u8 make_directory(const char* path);
// Bytes free for this user on path's file system, at most 4,294,967,295
// (also when it cannot be asked).
u32 free_bytes(const char* path);
// Appends a backslash and name; leaves a path that would pass 259
// characters unchanged.
void join_path(char* base, const char* name);
// Cuts the last component (a root becomes the drive list's empty path);
// returns the new length.
int parent_path(char* path);
