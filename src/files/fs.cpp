#include "files/fs.h"

#include "link/protocol.h"
#include "platform/bytes.h"

#include <cassert>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// DOS error codes of setting attributes.
constexpr int DOS_FILE_NOT_FOUND = 2;
constexpr int DOS_ACCESS_DENIED = 5;

void put_file_info(u8* d, u8 attrib, u16 time, u16 date, u32 size) {
    d[0] = attrib;
    put_u16(d + 1, time);
    put_u16(d + 3, date);
    put_u32(d + 5, size);
}

struct ListingPage {
    u8* out;
    u8* cursor;
    u8 limit;
    u8 written;
};

// Refuses an entry that would pass the page's bytes or its record limit, and leaves that entry's
// index at the head of the reply. The next request starts there, so the refused entry opens the
// next page.
bool take_record(void* context, u16 index, const DosEntry& e) {
    ListingPage* page = static_cast<ListingPage*>(context);
    // Nine bytes of file information and the name's terminator make the 10: README.TXT takes 20
    // bytes.
    std::size_t length = 10 + std::strlen(e.name);
    if (page->cursor + length > page->out + LISTING_LIMIT ||
        (page->limit != 0 && page->written == page->limit)) {
        put_u16(page->out, index);
        return false;
    }
    page->cursor = put_listing_record(page->cursor, e.attrib, e.time, e.date, e.size, e.name);
    ++page->written;
    return true;
}

// Reads or writes the whole count at the offset unless the file ends or
// the disk fills; 0 on any error.
template <typename Step> u16 transfer(int handle, u32 offset, u16 count, Step step) {
    if (!seek_service_file(handle, offset)) {
        return 0;
    }
    u16 done = 0;
    while (done < count) {
        ssize_t n = step(done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return 0;
        }
        if (n == 0) {
            break;
        }
        done = u16(done + n);
    }
    return done;
}

bool is_large(const struct stat& st) {
    return std::uint64_t(st.st_size) > DOS_SIZE_MAX;
}

// Nothing was written through fd, so a close that fails loses nothing.
void close_unwritten(int fd) {
    fs_ops().close(fd);
}

} // namespace

u8* put_listing_record(u8* destination, u8 attrib, u16 time, u16 date, u32 size, const char* name) {
    put_file_info(destination, attrib, time, date, size);
    std::size_t n = std::strlen(name) + 1;
    std::memcpy(destination + FILE_INFO_SIZE, name, n);
    return destination + FILE_INFO_SIZE + n;
}

bool next_listing_record(const u8* reply, i16 length, i16* at, ListingRecord* record) {
    if (*at + 10 > length) {
        return false;
    }
    const u8* r = reply + *at;
    // The search covers just the bytes left after the file information: with length 30 and a
    // record at 2, that is 19 bytes for name and terminator. The name is not copied, so the reply
    // must outlive the record.
    const void* end = std::memchr(r + FILE_INFO_SIZE, 0, std::size_t(length - *at - 9));
    if (!end) {
        return false;
    }
    record->attrib = r[0];
    record->time = get_u16(r + 1);
    record->date = get_u16(r + 3);
    record->size = get_u32(r + 5);
    record->name = reinterpret_cast<const char*>(r + FILE_INFO_SIZE);
    *at = i16(static_cast<const u8*>(end) + 1 - reply);
    return true;
}

bool is_dot_entry(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

i16 list_directory(char* path, u16 start, u8 limit, u8* out) {
    if (!path[0]) {
        return list_drives(out);
    }
    // Without room for the search pattern DOS would search for the
    // directory itself and list it as its own entry, a walk without end.
    std::size_t length = std::strlen(path);
    join_path(path, "*.*");
    if (std::strlen(path) == length) {
        return -1;
    }
    path[length] = 0;
    put_u16(out, 0);
    ListingPage page{out, out + 2, limit, 0};
    if (dos_list(path, start, take_record, &page) < 0) {
        return -1;
    }
    assert(page.cursor <= out + LISTING_LIMIT);
    return i16(page.cursor - out);
}

i16 list_drives(u8* out) {
    put_u16(out, 0);
    u8* cursor = out + 2;
    for (int drive = 0; drive < DOS_DRIVES; ++drive) {
        char name[4] = {char('A' + drive), ':', '\\', 0};
        if (dos_drive_present(drive) && !dos_own_path(name)) {
            cursor = put_listing_record(cursor, ATTR_DIRECTORY, 0, 0, 0, name);
        }
    }
    return i16(cursor - out);
}

bool open_for_reading(int& handle, const char* path, u8* info) {
    close_service_file(handle);
    DosEntry e;
    int fd = dos_open(path, O_RDONLY, &e);
    if (fd < 0) {
        return false;
    }
    struct stat st;
    // A size the protocol cannot describe would copy as a truncated file.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || is_large(st)) {
        close_unwritten(fd);
        return false;
    }
    handle = fd;
    put_file_info(info, e.attrib, e.time, e.date, u32(st.st_size));
    return true;
}

bool seek_service_file(int handle, u32 offset) {
    return handle >= 0 && lseek(handle, off_t(offset), SEEK_SET) == off_t(offset);
}

u16 read_at(int handle, u32 offset, u8* buffer, u16 count) {
    return transfer(handle, offset, count,
                    [&](u16 done) { return fs_ops().read(handle, buffer + done, count - done); });
}

u16 write_at(int handle, u32 offset, const u8* buffer, u16 count) {
    return transfer(handle, offset, count,
                    [&](u16 done) { return fs_ops().write(handle, buffer + done, count - done); });
}

u8 open_for_writing(int& handle, const char* path, u32 offset, u32 total) {
    close_service_file(handle);
    DosTarget target;
    int found = dos_resolve(path, &target);
    int fd = -1;
    if (found == DOS_FOUND && !(target.entry.attrib & ATTR_DIRECTORY)) {
        // A file this computer cannot read was "not found" to the copy
        // that now writes it; it was never compared, so it stays as it is.
        int readable = dos_open(path, O_RDONLY, nullptr);
        if (readable < 0) {
            return ERR_FAILED;
        }
        // A resume goes on from bytes already there; an offset past them
        // would grow the file by bytes nobody sent, which no space check
        // counted. The file is refused as it is, read-only included.
        struct stat before;
        if (fstat(readable, &before) != 0 || std::uint64_t(before.st_size) < offset) {
            close_unwritten(readable);
            return ERR_FAILED;
        }
        // A file still read-only cannot be opened for writing, which tells.
        dos_apply_read_only(readable, false);
        close_unwritten(readable);
        fd = dos_open(path, O_RDWR, nullptr);
    } else if (found == DOS_NEW && offset == 0) {
        fd = dos_open(path, O_RDWR | O_CREAT, nullptr);
    }
    if (fd < 0) {
        return ERR_FAILED;
    }
    // The length is exactly the offset: a longer file loses its old tail.
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || is_large(st) ||
        fs_ops().truncate(fd, off_t(offset)) != 0) {
        close_unwritten(fd);
        return ERR_FAILED;
    }
    handle = fd;
    if (free_bytes(path) < total - offset) {
        close_service_file(handle);
        return ERR_DISK_FULL;
    }
    return 0;
}

bool service_file_in_place(int handle, const char* path, u32 limit) {
    struct stat open_file;
    if (handle < 0 || fstat(handle, &open_file) != 0 || std::uint64_t(open_file.st_size) > limit) {
        return false;
    }
    int fd = dos_open(path, O_RDONLY, nullptr);
    if (fd < 0) {
        return false;
    }
    struct stat at_path;
    bool same = fstat(fd, &at_path) == 0 && at_path.st_dev == open_file.st_dev &&
                at_path.st_ino == open_file.st_ino;
    close_unwritten(fd);
    return same;
}

bool close_service_file(int& handle) {
    bool closed = handle == -1 || fs_ops().close(handle) == 0;
    handle = -1;
    return closed;
}

timespec host_time_of(i64 mtime_ns) {
    constexpr i64 SECOND = 1000000000;
    i64 seconds = mtime_ns / SECOND;
    i64 rest = mtime_ns % SECOND;
    if (rest < 0) {
        rest += SECOND;
        --seconds;
    }
    return {std::time_t(seconds), long(rest)};
}

namespace {

// Gives the permission bits (never set-id) and then the time to fd, which
// is what was opened at path.
bool give_named_facts(int fd, i64 mtime_ns, u16 permissions, bool directory) {
    const mode_t mode = mode_t(permissions & 0777) | (directory ? S_IRWXU : 0);
    const timespec times[2] = {{0, UTIME_OMIT}, host_time_of(mtime_ns)};
    return fs_ops().set_mode(fd, mode) == 0 && fs_ops().set_times(fd, times) == 0;
}

// Closes the written service file handle, cut back to its last whole
// compared chunk when it did not take its facts (given false).
u8 close_given(int& handle, bool given) {
    if (!given) {
        // Without its time the file would compare equal to its source and
        // never be completed: its last compared chunk goes, so that the
        // next copy sends that chunk again and closes it complete. The
        // answer is a failure whether or not the cut succeeds.
        struct stat st;
        if (fstat(handle, &st) == 0 && st.st_size > 0) {
            off_t keep = off_t((std::uint64_t(st.st_size) - 1) / COMPARE_CHUNK * COMPARE_CHUNK);
            fs_ops().truncate(handle, keep);
        }
    }
    bool closed = close_service_file(handle);
    return given && closed ? 0 : ERR_FAILED;
}

} // namespace

u8 close_written_file(int& handle, const char* path, u16 time, u16 date, u8 attrib) {
    assert(handle >= 0);
    return close_given(handle, set_time_and_attributes(path, time, date, attrib) == 0);
}

u8 close_named_file(int& handle, i64 mtime_ns, u16 permissions) {
    assert(handle >= 0);
    // The descriptor written through is the file: a mode without the
    // owner's read right could not be opened again to take the time.
    return close_given(handle, give_named_facts(handle, mtime_ns, permissions, false));
}

int set_named_time_and_mode(const char* path, i64 mtime_ns, u16 permissions) {
    DosEntry e;
    int fd = dos_open(path, O_RDONLY, &e);
    if (fd < 0) {
        return DOS_FILE_NOT_FOUND;
    }
    const bool given = give_named_facts(fd, mtime_ns, permissions, e.attrib & ATTR_DIRECTORY);
    close_unwritten(fd);
    return given ? 0 : DOS_ACCESS_DENIED;
}

i64 mtime_ns_of(const struct stat& st) {
    return i64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

int set_time_and_attributes(const char* path, u16 time, u16 date, u8 attrib) {
    DosEntry e;
    int fd = dos_open(path, O_RDONLY, &e);
    if (fd < 0) {
        return DOS_FILE_NOT_FOUND;
    }
    std::time_t t = dos_time_to_host(time, date);
    const timespec times[2] = {{0, UTIME_OMIT}, {t, 0}};
    bool timed = t != -1 && fs_ops().set_times(fd, times) == 0;
    // Read-only is the only attribute POSIX can keep, and a directory
    // without write permission could take no more files.
    bool applied = (e.attrib & ATTR_DIRECTORY) || dos_apply_read_only(fd, attrib & ATTR_READONLY);
    close_unwritten(fd);
    return timed && applied ? 0 : DOS_ACCESS_DENIED;
}

// The result of making it is not used; what stands at the path afterwards decides. An existing
// directory therefore succeeds, and a file of that name fails.
u8 make_directory(const char* path) {
    dos_make_directory(path);
    DosTarget target;
    return dos_resolve(path, &target) == DOS_FOUND && (target.entry.attrib & ATTR_DIRECTORY)
               ? 0
               : ERR_FAILED;
}

u32 free_bytes(const char* path) {
    DosTarget target;
    int found = dos_resolve(path, &target);
    if (found == DOS_NEW) {
        std::size_t slash = target.host.rfind('/');
        target.host.resize(slash ? slash : 1);
    } else if (found != DOS_FOUND) {
        const char* root = dos_drive_directory((path[0] | 0x20) - 'a');
        if (!root) {
            return DOS_SIZE_MAX;
        }
        target.host = root;
    }
    std::uint64_t bytes;
    if (!fs_ops().free_space(target.host.c_str(), &bytes)) {
        return DOS_SIZE_MAX;
    }
    return bytes > DOS_SIZE_MAX ? DOS_SIZE_MAX : u32(bytes);
}

void join_path(char* base, const char* name) {
    std::size_t length = std::strlen(base);
    std::size_t separator = length > 0 && base[length - 1] != '\\' ? 1 : 0;
    std::size_t name_length = std::strlen(name);
    // The strict comparison leaves a byte for the terminator. Callers notice a refused name by the
    // unchanged length, as list_directory does.
    if (length + separator + name_length < PATH_SIZE) {
        if (separator) {
            base[length++] = '\\';
        }
        std::memcpy(base + length, name, name_length + 1);
    }
}

int parent_path(char* path) {
    if (std::strlen(path) <= 3) {
        path[0] = 0;
        return 0;
    }
    const char* slash = std::strrchr(path, '\\');
    int cut = slash ? int(slash - path) : 0;
    if (cut == 2) {
        cut = 3; // a drive root keeps its backslash
    }
    path[cut] = 0;
    return cut;
}
