#pragma once
// This computer's file system as MS-DOS drives. The other computer speaks
// DOS: drive letters, backslash paths, 8.3 names in CP437, attribute bytes
// and packed times. Every file request of either side goes through here.
//
// Drives: letters map to host directories (section "Drives" of the
// settings file; C: is the user's home directory without any). Paths
// resolve component by component inside the drive's directory; . and ..
// are taken lexically, as DOS does, and never climb above the drive's
// directory. Every file and directory is opened from the drive's directory
// through real directories, none followed as a link, so nothing outside
// the drive is ever reached, whatever was listed before.
//
// Names: a host name that is a valid 8.3 name (DOS-legal characters,
// either case, not a device name), representable in CP437 and unique in
// its directory without regard to case is shown as it is, lower case
// included. Any other name is shown as an alias of up to three characters
// of the name, "~" and four characters of a hash of the host name, with
// the first three characters of its extension: "My Report.docx" becomes
// something like "MYR~K3F9.DOC". A clash within the directory takes the
// next hash, in host-name order, so aliases do not depend on the order the
// host lists entries. Lookup ignores case (ASCII and CP437's letter pairs)
// and also takes the host name itself, so a name the other computer has
// created as it sent it is found again.
//
// Entries: regular files and directories; a symbolic link counts when its
// target is inside the same drive and is not an ancestor of the link,
// decided each time the link is used. Devices, FIFOs and sockets are never
// listed, found or opened. Names no DOS computer could use (device names,
// reserved characters, control bytes, only dots or spaces) are never made.
#include "platform/types.h"

#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

enum : u8 {
    ATTR_READONLY = 0x01,
    ATTR_HIDDEN = 0x02,
    ATTR_SYSTEM = 0x04,
    ATTR_DIRECTORY = 0x10,
    ATTR_ARCHIVE = 0x20,
};

constexpr int DOS_DRIVES = 26;
constexpr u32 DOS_SIZE_MAX = 0xFFFFFFFFu;

// Receives a sentence that says which drive setting is not used and why.
using DosDriveReport = void (*)(const char* text);

// Replaces the drive map by section "Drives" of the settings file: a key
// per drive ("C" or "C:") whose value is an absolute directory or one
// below "~/", "ReadOnly" with the letters of the drives the other
// computer may read but not change, and "Hidden" with those that show
// names beginning with a dot. Without any drive key, C: is the
// home directory. What is left out is reported; nothing is ever put in its
// place. Returns the number of drives mapped.
int dos_load_drives(DosDriveReport report);
// Tells what each drive gives the other computer, a sentence a drive:
// "C: /home/me, read-write, hidden files left out."
void dos_report_shares(DosDriveReport report);
// Tells each read-only drive that the other computer can change all the
// same, through a writable drive whose view holds its directory.
void dos_report_overlaps(DosDriveReport report);
// Maps the drive a key names to a directory given as in the settings: an
// absolute path or one below "~/", which must be a directory now. False,
// reported, when it is left out.
bool dos_add_drive(const char* key, const char* value, DosDriveReport report);
// Empties the drive map (no drive at all) until dos_set_drive adds some.
void dos_clear_drives();
// Maps a drive letter to an absolute host directory; false when either
// is malformed.
bool dos_set_drive(char letter, const char* directory);
void dos_set_read_only(int drive, bool read_only);
// Names beginning with a dot, the host's hidden files, are left out of a
// drive for both computers (never listed, found, made or passed through)
// unless it is set to show them.
void dos_set_hidden_shown(int drive, bool shown);
// A drive for a directory of this computer that no drive holds, used by
// this computer's own copies alone: the other computer is never shown it
// nor served from it. The last free letter is taken (or the own drive the
// directory has already); -1 when every letter is taken.
int dos_add_own_drive(const char* directory);
// True when the DOS path is on such a drive.
bool dos_own_path(const char* path);
// True when the DOS path is on a drive the other computer may only read.
bool dos_read_only_path(const char* path);
int dos_drive_count();
// The host directory of drive 0 (A:) to 25 (Z:), or nullptr when unmapped.
const char* dos_drive_directory(int drive);
// A drive is present when its directory exists.
bool dos_drive_present(int drive);

// The DOS path of an existing host file or directory, on the drive whose
// directory is its longest prefix; -1 and the empty path when no drive
// holds it or it cannot be written in 259 characters. Returns the length.
int dos_path_from_host(const char* host, char out[260]);
// The process's working directory as a DOS path, as dos_path_from_host
// writes it; the drive's root when it cannot be written in 259 characters,
// the empty path when no drive holds it. Returns the length.
int dos_current_directory(char out[260]);

// A byte of the OEM code page that MS-DOS takes in a file name.
bool dos_name_char(u8 c);

struct DosEntry {
    u8 attrib;
    u16 time;
    u16 date;
    u32 size; // DOS_SIZE_MAX for 4 GiB and more
    char name[13];
};

enum : int {
    DOS_NOT_FOUND = -1,
    DOS_FOUND = 0, // host and entry describe the entry
    DOS_NEW = 1,   // the directory exists, the name does not: host is where it would be made
};

struct DosTarget {
    std::string host; // its real path, or where a new one would be made
    DosEntry entry;
};

// Extended paths: "C:/dir/name" in UTF-8, each component a host name
// exactly (no alias, no folding of case), 1 to 255 bytes, valid UTF-8
// without NUL, "/", control characters, "." or "..", the whole at most
// 1,023 bytes; "C:" and "C:/" are the root. Every function below that
// takes a path takes one as well, through the same walk and checks.
constexpr std::size_t DOS_NAMED_PATH_SIZE = 1024;
constexpr std::size_t DOS_NAMED_NAME_LIMIT = 255;
// Whether path is written as an extended path ("X:/...").
bool dos_named_path(const char* path);
// Whether length bytes at name may be a component of an extended path.
bool dos_named_component_valid(const char* name, std::size_t length);
// Whether path is a whole extended path: "X:", "X:/" or valid components
// each after a "/", at most 1,023 bytes.
bool dos_named_path_valid(const char* path);
// The extended path of what a path (of either form) names, into out (size
// bytes), walked as every request walks it: DOS_FOUND; DOS_NEW when only
// its last component is not there and may be made, out being the
// directory's extended path and the name a new one would take; or
// DOS_NOT_FOUND and the empty path when it is not found, a host name on
// the way is none an extended path carries, or it does not fit.
int dos_named_path_of(const char* path, char* out, std::size_t size);

int dos_resolve(const char* path, DosTarget* target);
// Opens the file or directory a DOS path names, found as dos_resolve finds
// it; flags as for open (O_NONBLOCK is added, and a link is never followed
// on the way). With O_CREAT, makes a new file only: the path's directory
// exists and the name does not. The descriptor and, when asked for, its
// entry; or -1.
int dos_open(const char* path, int flags, DosEntry* entry);
// Makes a new directory where dos_resolve finds DOS_NEW; 0, or -1.
int dos_make_directory(const char* path);

// Calls visit for each entry of the directory from index start on, in
// host-name order, until it returns false. Indexes stay the same while the
// directory is unchanged. 0, or -1 when the path is not a readable
// directory.
using DosVisitor = bool (*)(void* context, u16 index, const DosEntry& entry);
int dos_list(const char* path, u16 start, DosVisitor visit, void* context);
// dos_list that also hands each entry's host facts and host name over.
using DosHostVisitor = bool (*)(void* context, u16 index, const DosEntry& entry,
                                const struct stat& state, const std::string& host_name);
int dos_list_host(const char* path, u16 start, DosHostVisitor visit, void* context);
// How many times a directory has been read from the disk so far. A
// directory is read when it has changed behind this program's back; what
// the program makes in it itself is taken into its listing as it is made.
u32 dos_directory_reads();

// Packed DOS time and date of a host time: before 1980 gives 1 January
// 1980, after 2107 the last DOS moment.
void dos_time_from_host(std::time_t t, u16* time, u16* date);
std::time_t dos_time_to_host(u16 time, u16 date);

// Read-only is the owner's write permission; clearing it restores the
// write bits the umask allows. False when the mode cannot be changed.
bool dos_apply_read_only(int fd, bool read_only);

// Bytes available to this user on the file system of a host path; false
// when it cannot be asked.
bool dos_free_space(const char* host, std::uint64_t* bytes);

// The calls through which the program touches this computer's files,
// replaceable by tests: a failed write, close or time, or a name swapped
// between its lookup and its open, cannot be made to happen otherwise. A
// fresh record holds the real calls.
struct FsOps {
    // Every open of the walk, as openat.
    int (*open_at)(int directory, const char* name, int flags,
                   mode_t mode) = [](int directory, const char* name, int flags, mode_t mode) {
        return ::openat(directory, name, flags, mode);
    };
    ssize_t (*read)(int fd, void* buffer, std::size_t count) = ::read;
    ssize_t (*write)(int fd, const void* buffer, std::size_t count) = ::write;
    int (*close)(int fd) = ::close;
    int (*truncate)(int fd, off_t length) = ::ftruncate;
    int (*set_times)(int fd, const timespec times[2]) = ::futimens;
    int (*set_mode)(int fd, mode_t mode) = ::fchmod;
    int (*make_directory_at)(int directory, const char* name, mode_t mode) = ::mkdirat;
    bool (*free_space)(const char* host, std::uint64_t* bytes) = dos_free_space;
};
// The table in force: the one in the platform's state record.
FsOps& fs_ops();
