// The classic peer's file service on its drive C:. The host directory
// stands for a DOS directory: only 8.3 names in capitals are in it, the
// entries come in the order of their names, and the attribute bits that the
// host has no place for are kept beside it.
#include "classic_peer/classic_service.h"
#include "classic_peer/peer_bytes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>

namespace classic {

namespace {

// Answers one request at a time out of the peer's payload buffer: serve_request terminates the
// data, checks its length and hands it to a handler, and a reply with data overwrites the request
// in that same buffer. Handlers therefore take what they need from the payload before they write
// to it. One file is open at a time, held in the Peer with its mode: 0 none, 1 reading, 2 writing.
// Opening or creating another first closes it through finish_service_file. DOS paths go through
// host_path before they touch the host.
constexpr size_t LISTING_LIMIT = 4096;
constexpr u16 BLOCK_LIMIT = 4096;
constexpr size_t PATH_LIMIT = 259;
constexpr u8 ATTR_READ_ONLY = 0x01;
constexpr u8 ATTR_DIRECTORY = 0x10;
constexpr u8 ATTR_ARCHIVE = 0x20;
// Leaves out the directory bit 0x10, so a request cannot turn a file into a directory: 0x31 comes
// out as 0x21.
constexpr u8 ATTR_SETTABLE = 0x27;
constexpr const char* CURRENT_DIRECTORY = "C:\\";

// A name a DOS directory holds: one to eight characters, a dot and one to
// three more, in capitals, none of the characters DOS refuses.
bool dos_name(const std::string& name) {
    const size_t dot = name.find('.');
    const size_t base = dot == std::string::npos ? name.size() : dot;
    const size_t ext = dot == std::string::npos ? 0 : name.size() - dot - 1;
    // An empty base refuses "." and "..", so no component climbs out of the root. A dot with
    // nothing after it is refused too.
    if (base == 0 || base > 8 || ext > 3 || (dot != std::string::npos && ext == 0)) {
        return false;
    }
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (i == dot) {
            continue;
        }
        // The first dot was skipped above, so the dot in this set refuses a second one. Zero bytes
        // fall under the first test and never reach strchr, which would match its own terminator.
        if (c <= ' ' || c == 0x7F || (c >= 'a' && c <= 'z') ||
            std::strchr("\"*+,./:;<=>?[\\]|", c)) {
            return false;
        }
    }
    return true;
}

// The host path of a DOS path of drive C:, its letters in capitals as DOS
// takes them; false for another drive or a component that is no 8.3 name.
bool host_path(const Peer& p, const char* dos, std::string& host) {
    std::string path(dos, strnlen(dos, PATH_LIMIT));
    for (char& c : path) {
        if (c >= 'a' && c <= 'z') {
            c = char(c - 'a' + 'A');
        }
    }
    if (path.compare(0, 3, "C:\\") != 0) {
        return false;
    }
    host = p.config.root;
    // The loop starts behind "C:\", so the bare drive path yields the root itself and
    // "C:\GAMES\A.EXE" yields root/GAMES/A.EXE. A doubled backslash gives an empty component,
    // which dos_name refuses.
    size_t at = 3;
    while (at < path.size()) {
        size_t end = path.find('\\', at);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string component = path.substr(at, end - at);
        if (!dos_name(component)) {
            return false;
        }
        host += "/" + component;
        at = end + 1;
        if (end + 1 == path.size()) {
            return false; // a trailing backslash
        }
    }
    return true;
}

u8 attributes_of(const Peer& p, const std::string& host, const struct stat& st) {
    if (S_ISDIR(st.st_mode)) {
        return ATTR_DIRECTORY;
    }
    // A file with no kept bits counts as archive. Read-only is never kept in the map but taken
    // from the owner's write permission, so the two cannot disagree.
    auto kept = p.dos_attribs.find(host);
    u8 a = kept == p.dos_attribs.end() ? ATTR_ARCHIVE : kept->second;
    if ((st.st_mode & S_IWUSR) == 0) {
        a |= ATTR_READ_ONLY;
    }
    return a;
}

// Writes nine fixed bytes, the name and its zero, and returns the place for the next record;
// "README.TXT" takes 20 bytes.
u8* put_record(u8* at, u8 attrib, u16 time, u16 date, u32 size, const std::string& name) {
    at[0] = attrib;
    put16(at + 1, time);
    put16(at + 3, date);
    put32(at + 5, size);
    std::memcpy(at + 9, name.c_str(), name.size() + 1);
    return at + 10 + name.size();
}

int list_drives(u8* out) {
    put16(out, 0);
    return int(put_record(out + 2, ATTR_DIRECTORY, 0, 0, 0, "C:\\") - out);
}

int list_directory(const Peer& p, const char* path, u16 start, u8 limit, u8* out) {
    // An empty path asks for the drives, and the reply is the root of C: as one directory record.
    if (path[0] == 0) {
        return list_drives(out);
    }
    std::string dir;
    if (!host_path(p, path, dir)) {
        return -1;
    }
    DIR* d = opendir(dir.c_str());
    if (!d) {
        return -1;
    }
    std::vector<std::string> names;
    while (const dirent* e = readdir(d)) {
        if (dos_name(e->d_name)) {
            names.push_back(e->d_name);
        }
    }
    closedir(d);
    // The host's order is not fixed. Sorting lets an index from one reply still point at the same
    // entry in the next, as long as the directory has not changed.
    std::sort(names.begin(), names.end());
    // The first word of the reply is the index to continue from; it stays 0 when the listing
    // reached its end.
    put16(out, 0);
    u8* cursor = out + 2;
    u16 index = 0;
    bool written = false;
    for (const std::string& name : names) {
        const std::string host = dir + "/" + name;
        struct stat st;
        if (stat(host.c_str(), &st) != 0 || (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))) {
            continue;
        }
        // Entries skipped above take no index, so start counts just those that can be listed.
        const u16 this_index = index++;
        if (this_index < start) {
            continue;
        }
        // The entry that no longer fits is not written, and its index becomes the next request's
        // start.
        if (size_t(cursor - out) + 10 + name.size() > LISTING_LIMIT) {
            put16(out, this_index);
            break;
        }
        // The count goes down before each record but the first, so limit 2 writes two records and
        // stops at the third. A limit of 0 means no limit.
        if (limit != 0 && written && --limit == 0) {
            put16(out, this_index);
            break;
        }
        u16 time = 0;
        u16 date = 0;
        dos_stamp(st.st_mtime, time, date);
        const u32 size = S_ISDIR(st.st_mode) ? 0 : u32(st.st_size);
        cursor = put_record(cursor, attributes_of(p, host, st), time, date, size, name);
        written = true;
    }
    return int(cursor - out);
}

u32 free_bytes(const Peer& p) {
    struct statvfs vfs;
    // When the free space cannot be told, the largest value is returned, so that the space check
    // does not refuse the file.
    if (statvfs(p.config.root.c_str(), &vfs) != 0) {
        return 0xFFFFFFFFu;
    }
    // Widened before multiplying, so that volumes above 4 GB are capped below instead of wrapping.
    const unsigned long long bytes = (unsigned long long)vfs.f_bavail * vfs.f_frsize;
    return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : u32(bytes);
}

// No open file, a read error and the end of the file all give 0.
u16 read_at(const Peer& p, u32 offset, u8* bytes, u16 count) {
    const ssize_t n = p.file < 0 ? -1 : pread(p.file, bytes, count, off_t(offset));
    return n > 0 ? u16(n) : 0;
}

// 0 ready, 1 cannot be opened or created, 2 too little free space.
int open_for_writing(Peer& p, const std::string& host, u32 offset, u32 total) {
    // The attributes are cleared first, so that a read-only file can be
    // rewritten; a directory keeps its own.
    struct stat before;
    if (stat(host.c_str(), &before) == 0 && S_ISREG(before.st_mode)) {
        chmod(host.c_str(), 0644);
        p.dos_attribs.erase(host);
    }
    // Offset 0 starts the file afresh; any other offset resumes a file that must already exist. It
    // is opened for reading too, so read_at also works on a file being written.
    const int flags = offset == 0 ? O_RDWR | O_CREAT | O_TRUNC : O_RDWR;
    p.file = open(host.c_str(), flags, 0644);
    if (p.file < 0) {
        return 1;
    }
    struct stat st;
    // Cuts off what lies beyond the resume point. This comes before the space check, so the room
    // it frees is counted.
    if (fstat(p.file, &st) != 0 || !S_ISREG(st.st_mode) || ftruncate(p.file, off_t(offset)) != 0) {
        close(p.file);
        p.file = -1;
        return 1;
    }
    if (free_bytes(p) < u32(total - offset)) {
        close(p.file);
        p.file = -1;
        return 2;
    }
    return 0;
}

void set_time_and_attributes(Peer& p, const std::string& host, u16 time, u16 date, u8 attrib) {
    // The times are set before the mode, because a file made read-only first could not normally be
    // opened for writing here.
    const int fd = open(host.c_str(), O_RDWR);
    if (fd >= 0) {
        const timespec stamps[2] = {{host_seconds(time, date), 0}, {host_seconds(time, date), 0}};
        futimens(fd, stamps);
        close(fd);
    }
    const u8 a = attrib & ATTR_SETTABLE;
    chmod(host.c_str(), (a & ATTR_READ_ONLY) ? 0444 : 0644);
    p.dos_attribs[host] = u8(a & ~ATTR_READ_ONLY);
}

i16 open_request(Peer& p, const char* path) {
    // Closes an earlier file as incomplete, before its handle and mode are overwritten.
    finish_service_file(p, 0);
    std::string host;
    struct stat st;
    if (!host_path(p, path, host) || stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return -ERR_FAILED;
    }
    p.file = open(host.c_str(), O_RDONLY);
    if (p.file < 0) {
        return -ERR_FAILED;
    }
    u16 time = 0;
    u16 date = 0;
    dos_stamp(st.st_mtime, time, date);
    p.mode = 1;
    p.file_path = host;
    p.file_size = u32(st.st_size);
    p.payload[0] = attributes_of(p, host, st);
    put16(p.payload + 1, time);
    put16(p.payload + 3, date);
    put32(p.payload + 5, p.file_size);
    return 9;
}

i16 crc_request(Peer& p, u32 offset, u16 count) {
    u32 crc = 0;
    for (u32 done = 0; done < count;) {
        const u16 chunk = u16(std::min<u32>(count - done, BLOCK_LIMIT));
        // A short block means the range runs past the end of the file, so the request fails rather
        // than give a CRC of fewer bytes.
        if (read_at(p, offset + done, p.payload, chunk) < chunk) {
            return -ERR_FAILED;
        }
        crc = crc32_update(crc, p.payload, chunk);
        done += chunk;
    }
    // The payload served as the read buffer, so the result goes in after the last block.
    put32(p.payload, crc);
    return 4;
}

i16 create_request(Peer& p, u32 offset) {
    // Must run before the new fields are stored, since it works on the old file's mode and handle.
    // Time, date and attributes wait in the Peer until the close.
    finish_service_file(p, 0);
    const u32 total = get32(p.payload + 4);
    const u16 time = get16(p.payload + 8);
    const u16 date = get16(p.payload + 10);
    const u8 attrib = p.payload[12];
    std::string host;
    if (!host_path(p, reinterpret_cast<const char*>(p.payload + 13), host)) {
        return -ERR_FAILED;
    }
    const int opened = open_for_writing(p, host, offset, total);
    if (opened != 0) {
        return opened == 2 ? -ERR_DISK_FULL : -ERR_FAILED;
    }
    p.mode = 2;
    p.file_path = host;
    p.file_size = total;
    p.file_time = time;
    p.file_date = date;
    p.file_attrib = attrib;
    return 0;
}

i16 write_request(Peer& p, u32 offset, u16 length) {
    if (p.mode != 2) {
        return -ERR_FAILED;
    }
    // The data follows the four offset bytes; least_length has made sure that length is at least
    // 4, so this cannot wrap.
    const size_t n = length - 4u;
    const ssize_t written = pwrite(p.file, p.payload + 4, n, off_t(offset));
    return written == ssize_t(n) ? 0 : -ERR_DISK_FULL;
}

i16 mkdir_request(Peer& p, const char* path) {
    p.peer_changes |= 2;
    std::string host;
    if (!host_path(p, path, host)) {
        return -ERR_FAILED;
    }
    // The result is ignored: the check below decides, so a directory that already exists counts as
    // success.
    mkdir(host.c_str(), 0755);
    struct stat st;
    return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : i16(-ERR_FAILED);
}

// The fixed part each request needs before its path or data.
u16 least_length(u8 type) {
    switch (type) {
    case REQ_LIST:
        return 3;
    case REQ_READ:
    case REQ_CRC:
        return 6;
    case REQ_CREATE:
        // Offset, total, time, date and attributes take 13 bytes; the path needs at least one
        // more.
        return 14;
    case REQ_WRITE:
        return 4;
    default:
        return 0;
    }
}

} // namespace

void dos_stamp(std::int64_t seconds, u16& time, u16& date) {
    const time_t t = time_t(seconds);
    struct tm tm;
    // DOS dates begin in 1980; earlier times become midnight on 1 January 1980.
    if (!localtime_r(&t, &tm) || tm.tm_year < 80) {
        time = 0;
        date = (1 << 5) | 1;
        return;
    }
    // Seconds are halved to fit five bits, so an odd second is lost. 13:45:30 gives 13<<11 | 45<<5
    // | 15 = 0x6DAF, and 17 May 2024 gives 44<<9 | 5<<5 | 17 = 0x58B1.
    time = u16(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
    date = u16((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
}

std::int64_t host_seconds(u16 time, u16 date) {
    struct tm tm {};
    tm.tm_year = (date >> 9) + 80;
    tm.tm_mon = ((date >> 5) & 15) - 1;
    tm.tm_mday = date & 31;
    tm.tm_hour = time >> 11;
    tm.tm_min = (time >> 5) & 63;
    tm.tm_sec = (time & 31) * 2;
    // Lets mktime work out whether daylight saving time applied on that date.
    tm.tm_isdst = -1;
    return std::int64_t(mktime(&tm));
}

i16 serve_request(Peer& p, u8 type, u16 length) {
    const u32 offset = get32(p.payload);
    const u16 count = get16(p.payload + 4);
    // Ends a path that came without its zero; the payload must have room for one byte beyond
    // length.
    p.payload[length] = 0;
    p.last_exchange_at = peer_now(p);
    if (length < least_length(type)) {
        return -ERR_FAILED;
    }
    const char* path = reinterpret_cast<const char*>(p.payload);
    switch (type) {
    case REQ_LIST: {
        // The listing is written over the payload that holds the path, so the path is copied out
        // first. The spare byte keeps it terminated when it is cut.
        char scratch[PATH_LIMIT + 1] = {};
        std::strncpy(scratch, path + 3, PATH_LIMIT);
        return i16(list_directory(p, scratch, get16(p.payload), p.payload[2], p.payload));
    }
    case REQ_OPEN:
        return open_request(p, path);
    case REQ_READ:
        // The request's offset stays in the first four bytes and heads the reply; a reply of
        // length 4 carries no data.
        return i16(4 + read_at(p, offset, p.payload + 4, std::min(count, BLOCK_LIMIT)));
    case REQ_CRC:
        return crc_request(p, offset, count);
    case REQ_CREATE:
        return create_request(p, offset);
    case REQ_WRITE:
        return write_request(p, offset, length);
    case REQ_CLOSE:
        finish_service_file(p, length > 0 ? p.payload[0] : 0);
        return 0;
    case REQ_MKDIR:
        return mkdir_request(p, path);
    case REQ_CURDIR:
        std::strcpy(reinterpret_cast<char*>(p.payload), CURRENT_DIRECTORY);
        return i16(std::strlen(CURRENT_DIRECTORY) + 1);
    default:
        return -ERR_FAILED;
    }
}

void finish_service_file(Peer& p, u8 complete) {
    if (p.file >= 0) {
        close(p.file);
        p.file = -1;
    }
    // Mode 1 or 2 is itself the bit recorded here; with no file in use, mode 0 adds nothing.
    p.peer_changes |= p.mode;
    // Runs after the close, so no later write through the handle can move the time. Clearing the
    // mode below makes a second call harmless.
    if (p.mode == 2 && complete) {
        set_time_and_attributes(p, p.file_path, p.file_time, p.file_date, p.file_attrib);
    }
    p.mode = 0;
}

} // namespace classic
