#include "files/service.h"

#include "files/files_state.h"

#include "files/copy.h"
#include "files/fs.h"
#include "files/names.h"
#include "files/operation.h"
#include "link/engine.h"
#include "link/extension.h"
#include "link/frames.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/dosfs.h"
#include "platform/text.h"

#include <cassert>
#include <cstdint>
#include <cstring>

namespace {

// The service's own reads (checks, whole small files) go in pieces of this
// many bytes; a read or a write of the other computer's moves at most the
// block in force (largest_block()), so that request and reply each fit
// one frame.
constexpr u16 BLOCK_LIMIT = 4096;
// A read's reply is its offset and its bytes.
static_assert(4 + BLOCK_LIMIT <= MAX_PAYLOAD && 4 + LARGEST_DATA_BLOCK <= LARGE_PAYLOAD);

// Bytes each request type carries before its path or data, REQ_LIST first;
// anything shorter is refused before a field is read. A REQ_CLOSE without
// its flag byte closes the file incomplete.
constexpr u8 FIXED_LENGTH[] = {3, 0, 6, 6, 14, 4, 0, 0, 0};

char* text_at(u8* payload, u16 offset) {
    return reinterpret_cast<char*>(payload + offset);
}

// A DOS path has at most 259 characters; a longer one would be cut to
// another name.
bool path_fits(u8* payload, u16 offset) {
    return std::strlen(text_at(payload, offset)) < PATH_SIZE;
}

// The slot a request works on: the other computer's, or this computer's.
ServiceFile& slot_of(bool from_peer) {
    return files_state().service_files[from_peer ? SLOT_PEER : SLOT_OWN];
}

// Closes the slot's file; complete sets the time and attributes of a file
// written through it (finish_service_file).
u8 finish_file(ServiceFile& file, u8 complete) {
    assert(file.mode == 0 || file.handle >= 0);
    const bool written = file.mode == 2;
    u8 result = 0;
    if (written && complete != 0 && file.named) {
        result = close_named_file(file.handle, file.mtime_ns, file.permissions);
    } else if (written && complete != 0) {
        result = close_written_file(file.handle, file.path, file.time, file.date, file.attrib);
    } else if (!close_service_file(file.handle) && written) {
        result = ERR_FAILED;
    }
    files_state().peer_changes |= file.mode;
    file.mode = 0;
    return result;
}

i16 serve_open(ServiceFile& file, u8* payload) {
    finish_file(file, 0);
    copy_bounded(file.path, text_at(payload, 0), PATH_SIZE);
    if (!open_for_reading(file.handle, file.path, payload)) {
        return -ERR_FAILED;
    }
    file.mode = 1;
    file.size = get_u32(payload + 5);
    return FILE_INFO_SIZE;
}

i16 serve_crc(const ServiceFile& file, u8* payload, u32 offset, u32 count) {
    // A copy checks what it wrote through the file still open for writing
    // before it marks it complete: the file must still be the one at its
    // path, and no longer than announced.
    if (file.mode == 2 && !service_file_in_place(file.handle, file.path, file.size)) {
        return -ERR_FAILED;
    }
    u32 crc = 0;
    for (u32 done = 0; done < count;) {
        u16 chunk = u16(count - done < BLOCK_LIMIT ? count - done : BLOCK_LIMIT);
        if (read_at(file.handle, offset + done, payload, chunk) != chunk) {
            return -ERR_FAILED;
        }
        crc = crc32_update(crc, payload, chunk);
        done += chunk;
    }
    put_u32(payload, crc);
    return 4;
}

// REQ_XCRC: each range as REQ_CRC takes one, up to the first that cannot
// be read whole; the payload holds the CRCs as they are made, behind the
// fields already read.
i16 serve_range_crcs(const ServiceFile& file, u8* payload, u16 length) {
    if (length != XCRC_REQUEST_SIZE) {
        return -ERR_FAILED;
    }
    const u32 offset = get_u32(payload);
    const u32 total = get_u32(payload + 4);
    const u32 range = get_u32(payload + 8);
    const u16 count = get_u16(payload + 12);
    if (count == 0 || count > XCRC_MOST_RANGES || range == 0 || total > XCRC_MOST_BYTES ||
        u64(count - 1) * range >= total || u64(count) * range < total ||
        u64(offset) + total > u64(UINT32_MAX) + 1) {
        return -ERR_FAILED;
    }
    u8 crcs[4 * XCRC_MOST_RANGES];
    u16 made = 0;
    for (; made < count; ++made) {
        const u32 at = made * range;
        const u32 n = total - at < range ? total - at : range;
        u8 scratch[PAYLOAD_BUFFER_SIZE];
        if (serve_crc(file, scratch, offset + at, n) < 0) {
            break;
        }
        std::memcpy(crcs + 4 * made, scratch, 4);
    }
    if (made == 0) {
        return -ERR_FAILED;
    }
    std::memcpy(payload, crcs, 4u * made);
    return i16(4 * made);
}

// The facts a file to be written is announced with.
struct WriteFacts {
    u32 offset;
    u32 size;
    u16 time;
    u16 date;
    u8 attrib;
    // REQ_XNEW's: the close complete gives the time in nanoseconds and the
    // permission bits.
    u8 named = 0;
    i64 mtime_ns = 0;
    u16 permissions = 0;
};

// Opens path as the slot's file for writing, as REQ_CREATE does: 0, or
// minus ERR_FAILED or ERR_DISK_FULL.
i16 begin_writing(ServiceFile& file, const char* path, const WriteFacts& facts, bool from_peer) {
    if (from_peer && dos_read_only_path(path)) {
        return -ERR_FAILED;
    }
    finish_file(file, 0);
    copy_bounded(file.path, path, sizeof file.path);
    file.size = facts.size;
    file.time = facts.time;
    file.date = facts.date;
    file.attrib = facts.attrib;
    file.named = facts.named;
    file.mtime_ns = facts.mtime_ns;
    file.permissions = facts.permissions;
    u8 opened = open_for_writing(file.handle, file.path, facts.offset, file.size);
    if (opened != 0) {
        return i16(-opened);
    }
    file.mode = 2;
    file.space_checked = file.size;
    return 0;
}

i16 serve_create(ServiceFile& file, u8* payload, bool from_peer) {
    if (!path_fits(payload, 13)) {
        return -ERR_FAILED;
    }
    const u8* p = payload;
    return begin_writing(file, text_at(payload, 13),
                         {get_u32(p), get_u32(p + 4), get_u16(p + 8), get_u16(p + 10), p[12]},
                         from_peer);
}

// The CRC-32 of the slot's file's first count bytes through a buffer of
// its own, the payload being in use; false when they cannot be read.
bool crc_of_service_file(const ServiceFile& file, u32 count, u32* crc) {
    u8 chunk[BLOCK_LIMIT];
    *crc = 0;
    for (u32 done = 0; done < count;) {
        u16 n = u16(count - done < BLOCK_LIMIT ? count - done : BLOCK_LIMIT);
        if (read_at(file.handle, done, chunk, n) != n) {
            return false;
        }
        *crc = crc32_update(*crc, chunk, n);
        done += n;
    }
    return true;
}

// What a small file's request found of a file already at its path.
struct FileThere {
    u32 size;
    u32 crc; // of its first bytes, at most as many as were sent
    u16 time;
    u16 date;
    i64 mtime_ns;
};

// A file sent whole (REQ_XPUT, REQ_XNEW): created, written, checked and
// closed complete, or found identical or different and left alone unless
// replace is set. The path goes through the same checks as REQ_CREATE's,
// and the file is written as REQ_CREATE and REQ_WRITE would. The status,
// with there describing the file there (written: the one sent), or minus
// an error code.
i16 put_whole_file(ServiceFile& file, const char* path, const WriteFacts& facts, const u8* data,
                   u32 crc, bool replace, bool from_peer, FileThere* there) {
    finish_file(file, 0);
    u8 info[FILE_INFO_SIZE];
    if (open_for_reading(file.handle, path, info)) {
        struct stat st {};
        fstat(file.handle, &st);
        *there = {get_u32(info + 5), 0, get_u16(info + 1), get_u16(info + 3), mtime_ns_of(st)};
        const bool read = crc_of_service_file(
            file, there->size < facts.size ? there->size : facts.size, &there->crc);
        close_service_file(file.handle);
        if (!read) {
            return -ERR_FAILED;
        }
        const bool identical = there->size == facts.size && there->crc == crc;
        if (identical || !replace) {
            return identical ? XPUT_IDENTICAL : XPUT_DIFFERS;
        }
    }
    i16 result = begin_writing(file, path, facts, from_peer);
    if (result < 0) {
        return result;
    }
    if (write_at(file.handle, 0, data, u16(facts.size)) < facts.size) {
        finish_file(file, 0);
        return -ERR_DISK_FULL;
    }
    u32 written_crc = 0;
    if (!service_file_in_place(file.handle, path, facts.size) ||
        !crc_of_service_file(file, facts.size, &written_crc) || written_crc != crc) {
        finish_file(file, 0);
        return -ERR_FAILED;
    }
    if (from_peer) {
        show_served_progress(facts.size);
    }
    if (finish_file(file, 1) != 0) {
        return -ERR_FAILED;
    }
    *there = {facts.size, crc, facts.time, facts.date, facts.mtime_ns};
    return XPUT_WRITTEN;
}

// REQ_XPUT of the extended link: a small file in one request, its path a
// DOS path, in either layout. Only the other computer sends it.
i16 serve_xput(u8* payload, u16 length) {
    const u8* p = payload;
    const bool compact = length > 0 && (p[0] & XPUT_COMPACT);
    const u16 path_at = compact ? XPUT_COMPACT_FIXED : XPUT_FIXED_LENGTH;
    if (length < path_at) {
        return -ERR_FAILED;
    }
    const u8 flags = p[0];
    const u16 path_length = get_u16(p + path_at - 2);
    const u32 data_at = u32(path_at) + path_length + 1;
    // The compact form's size is what follows the path, its data's CRC the
    // one the frame's CRC has checked.
    const u32 size = !compact ? get_u32(p + 6) : data_at <= length ? length - data_at : 0;
    const WriteFacts facts = {0, size, get_u16(p + 2), get_u16(p + 4), p[1]};
    const u8* data = p + data_at;
    const u32 crc = !compact            ? get_u32(p + 10)
                    : data_at <= length ? crc32_update(0, data, size)
                                        : 0;
    // Every length must add up to the payload's exactly; the compact form
    // only where lean frames are agreed.
    if ((flags & ~(XPUT_REPLACE | XPUT_COMPACT)) != 0 || (compact && !extension_has(EXT_LEAN)) ||
        path_length >= PATH_SIZE || data_at + facts.size != length ||
        std::strlen(text_at(payload, path_at)) != path_length ||
        dos_named_path(text_at(payload, path_at))) {
        return -ERR_FAILED;
    }
    if (crc32_update(0, data, facts.size) != crc) {
        return -ERR_FAILED;
    }
    char path[PATH_SIZE];
    copy_bounded(path, text_at(payload, path_at), PATH_SIZE);
    FileThere there{};
    const i16 status =
        put_whole_file(slot_of(true), path, facts, data, crc, flags & XPUT_REPLACE, true, &there);
    if (status < 0) {
        return status;
    }
    payload[0] = u8(status);
    put_u32(payload + 1, there.size);
    put_u32(payload + 5, there.crc);
    put_u16(payload + 9, there.time);
    put_u16(payload + 11, there.date);
    return XPUT_REPLY_SIZE;
}

// An extended path in a request: of that form (or, to list, a drive's bare
// "X:" or the drives' empty path), within the longest path.
bool named_path_allowed(const char* path, bool to_list) {
    const bool bare_drive = path[0] != 0 && path[1] == ':' && path[2] == 0;
    return std::strlen(path) < NAMED_PATH_SIZE &&
           (dos_named_path(path) || (to_list && (bare_drive || path[0] == 0)));
}

struct NamedPage {
    u8* out;
    u8* cursor;
    u16 room;
    u16 written;
};

// One record of REQ_XLIST's reply (files/names.h). A host name no extended
// path can name (not valid UTF-8, a control character) is left out.
bool take_named_record(void* context, u16 index, const DosEntry& e, const struct stat& st,
                       const std::string& host_name) {
    NamedPage* page = static_cast<NamedPage*>(context);
    if (!dos_named_component_valid(host_name.c_str(), host_name.size())) {
        return true;
    }
    const std::size_t length = NAMED_RECORD_FIXED + host_name.size();
    // The first record goes in however long its name, so that every page
    // moves the listing on.
    const u8* end = page->out + (page->written == 0 ? LISTING_LIMIT : page->room);
    if (page->cursor + length > end) {
        put_u32(page->out, index);
        return false;
    }
    u8* r = page->cursor;
    r[0] = e.attrib;
    put_u64(r + 1, (e.attrib & ATTR_DIRECTORY) ? 0 : u64(st.st_size));
    put_u64(r + 9, u64(mtime_ns_of(st)));
    put_u16(r + 17, u16(st.st_mode & 0777));
    r[19] = u8(host_name.size());
    std::memcpy(r + NAMED_RECORD_FIXED, host_name.data(), host_name.size());
    page->cursor += length;
    ++page->written;
    return true;
}

i16 serve_xlist(u8* payload, u16 length) {
    const char* asked = text_at(payload, XLIST_FIXED_LENGTH);
    if (length <= XLIST_FIXED_LENGTH ||
        std::strlen(asked) != std::size_t(length - XLIST_FIXED_LENGTH - 1) ||
        !named_path_allowed(asked, true)) {
        return -ERR_FAILED;
    }
    const u32 start = get_u32(payload);
    const u16 room = get_u16(payload + 4);
    char path[NAMED_PATH_SIZE];
    copy_bounded(path, asked, sizeof path);
    NamedPage page{payload, payload + NAMED_FIRST_RECORD,
                   room == 0 || room > LISTING_LIMIT ? LISTING_LIMIT : room, 0};
    put_u32(payload, 0);
    if (path[0] == 0) {
        for (int drive = 0; drive < DOS_DRIVES; ++drive) {
            const char name[3] = {char('A' + drive), ':', 0};
            if (!dos_drive_present(drive) || dos_own_path(name)) {
                continue;
            }
            u8* r = page.cursor;
            std::memset(r, 0, NAMED_RECORD_FIXED);
            r[0] = ATTR_DIRECTORY;
            r[19] = 2;
            std::memcpy(r + NAMED_RECORD_FIXED, name, 2);
            page.cursor += NAMED_RECORD_FIXED + 2;
        }
        return i16(page.cursor - payload);
    }
    // A listing index is 16 bits, as the DOS view's.
    if (start > 0xFFFF) {
        return i16(NAMED_FIRST_RECORD);
    }
    if (dos_list_host(path, u16(start), take_named_record, &page) < 0) {
        return -ERR_FAILED;
    }
    return i16(page.cursor - payload);
}

// REQ_XGET: the file opened for reading as REQ_OPEN opens it, its facts,
// and the whole file when it fits the room asked for.
i16 serve_xget(u8* payload, u16 length, bool from_peer) {
    const char* asked = text_at(payload, XGET_FIXED_LENGTH);
    if (length <= XGET_FIXED_LENGTH ||
        std::strlen(asked) != std::size_t(length - XGET_FIXED_LENGTH - 1) ||
        !named_path_allowed(asked, false)) {
        return -ERR_FAILED;
    }
    u16 room = get_u16(payload);
    room = room < BLOCK_LIMIT ? room : BLOCK_LIMIT;
    room = room < MAX_PAYLOAD - XGET_REPLY_FIXED ? room : u16(MAX_PAYLOAD - XGET_REPLY_FIXED);
    ServiceFile& file = slot_of(from_peer);
    finish_file(file, 0);
    copy_bounded(file.path, asked, sizeof file.path);
    u8 info[FILE_INFO_SIZE];
    struct stat st {};
    if (!open_for_reading(file.handle, file.path, info) || fstat(file.handle, &st) != 0) {
        close_service_file(file.handle);
        return -ERR_FAILED;
    }
    file.mode = 1;
    file.size = get_u32(info + 5);
    const bool whole = file.size <= room;
    u32 crc = 0;
    if (whole) {
        if (read_at(file.handle, 0, payload + XGET_REPLY_FIXED, u16(file.size)) != file.size) {
            return -ERR_FAILED;
        }
        crc = crc32_update(0, payload + XGET_REPLY_FIXED, file.size);
        if (from_peer) {
            show_served_progress(file.size);
        }
    }
    payload[0] = whole ? XGET_WHOLE : 0;
    payload[1] = info[0];
    put_u64(payload + 2, file.size);
    put_u64(payload + 10, u64(mtime_ns_of(st)));
    put_u16(payload + 18, u16(st.st_mode & 0777));
    put_u32(payload + 20, crc);
    return i16(XGET_REPLY_FIXED + (whole ? file.size : 0));
}

void put_xnew_reply(u8* payload, u8 status, const FileThere& there) {
    payload[0] = status;
    put_u64(payload + 1, there.size);
    put_u32(payload + 9, there.crc);
    put_u64(payload + 13, u64(there.mtime_ns));
}

// Where REQ_XNEW's path starts in a payload of this length: after the
// compact layout's fixed part or the full one's.
u16 xnew_path_at(const u8* payload, u16 length) {
    return length > 0 && (payload[0] & XNEW_COMPACT) ? XNEW_COMPACT_FIXED : XNEW_FIXED_LENGTH;
}

// REQ_XNEW: a directory made (or found) with its time and mode; a file
// opened at an offset for the blocks that follow, as REQ_CREATE opens it;
// or a small file whole, as REQ_XPUT takes it, in either layout.
i16 serve_xnew(u8* payload, u16 length, bool from_peer) {
    const u8* p = payload;
    const u16 path_at = xnew_path_at(p, length);
    if (length < path_at + 1) {
        return -ERR_FAILED;
    }
    const u8 flags = p[0];
    const bool compact = flags & XNEW_COMPACT;
    const u16 permissions = u16(get_u16(p + 1) & 0777);
    const i64 mtime_ns = i64(get_u64(p + (compact ? 3 : 19)));
    const u16 path_length = get_u16(p + path_at - 2);
    const char* asked = text_at(payload, path_at);
    const u32 data_at = u32(path_at) + path_length + 1;
    const bool whole = !(flags & (XNEW_MORE | XNEW_DIRECTORY));
    // The compact form's size is what follows the path, and its data's CRC
    // is the one the frame's CRC has checked.
    const u64 offset = compact ? 0 : get_u64(p + 3);
    const u64 size = !compact ? get_u64(p + 11) : data_at <= length ? length - data_at : 0;
    const u32 crc = !compact            ? get_u32(p + 27)
                    : data_at <= length ? crc32_update(0, p + data_at, u32(size))
                                        : 0;
    const u8 known =
        compact ? (XNEW_REPLACE | XNEW_COMPACT) : (XNEW_REPLACE | XNEW_MORE | XNEW_DIRECTORY);
    // Every length must add up to the payload's exactly; one kind at a
    // time; no size a 32-bit offset of REQ_WRITE could not reach; the
    // compact form only where lean frames are agreed.
    if ((flags & ~known) != 0 || ((flags & XNEW_MORE) && (flags & XNEW_DIRECTORY)) ||
        data_at > length || u64(length - data_at) != (whole ? size : 0) ||
        std::strlen(asked) != path_length || !named_path_allowed(asked, false) ||
        size > DOS_SIZE_MAX || offset > size || (!(flags & XNEW_MORE) && offset != 0) ||
        (compact && from_peer && !extension_has(EXT_LEAN))) {
        return -ERR_FAILED;
    }
    char path[NAMED_PATH_SIZE];
    copy_bounded(path, asked, sizeof path);
    FileThere there{u32(offset), 0, 0, 0, mtime_ns};
    if (flags & XNEW_DIRECTORY) {
        // A drive's root is no directory to make, nor to take a mode.
        if ((from_peer && dos_read_only_path(path)) || path[3] == 0) {
            return -ERR_FAILED;
        }
        files_state().peer_changes |= 2;
        // Mode 0 gives nothing: the directory is made, or found, as it is.
        if (make_directory(path) != 0 ||
            (permissions != 0 && set_named_time_and_mode(path, mtime_ns, permissions) != 0)) {
            return -ERR_FAILED;
        }
        put_xnew_reply(payload, XPUT_WRITTEN, there);
        return XNEW_REPLY_SIZE;
    }
    WriteFacts facts{u32(offset), u32(size), 0, 0, ATTR_ARCHIVE, 1, mtime_ns, permissions};
    ServiceFile& file = slot_of(from_peer);
    if (flags & XNEW_MORE) {
        const i16 result = begin_writing(file, path, facts, from_peer);
        if (result < 0) {
            return result;
        }
        put_xnew_reply(payload, XNEW_OPEN, there);
        return XNEW_REPLY_SIZE;
    }
    const u8* data = p + data_at;
    if (crc32_update(0, data, u32(size)) != crc || (from_peer && dos_read_only_path(path))) {
        return -ERR_FAILED;
    }
    const i16 status =
        put_whole_file(file, path, facts, data, crc, flags & XNEW_REPLACE, from_peer, &there);
    if (status < 0) {
        return status;
    }
    put_xnew_reply(payload, u8(status), there);
    return XNEW_REPLY_SIZE;
}

// A write must end where a DOS size can still describe the file, and the
// bytes past those the free-space check covered are checked too.
i16 serve_write(ServiceFile& file, const u8* payload, u32 offset, u16 n, bool from_peer) {
    if (file.mode != 2 || (from_peer && dos_read_only_path(file.path))) {
        return -ERR_FAILED;
    }
    assert(file.handle >= 0 && n <= largest_block());
    std::uint64_t end = std::uint64_t(offset) + n;
    if (end > DOS_SIZE_MAX) {
        return -ERR_FAILED;
    }
    if (end > file.space_checked) {
        if (free_bytes(file.path) < end - file.space_checked) {
            return -ERR_DISK_FULL;
        }
        file.space_checked = u32(end);
    }
    if (write_at(file.handle, offset, payload + 4, n) < n) {
        return -ERR_DISK_FULL;
    }
    if (from_peer) {
        show_served_progress(u32(end));
    }
    return 0;
}

// REQ_XPATH: the extended path of what a DOS path names, walked as every
// request walks it; a path whose last name is not there yet gives its
// directory's with the name it would be made with. Nothing is changed.
i16 serve_xpath(u8* payload, u16 length, bool from_peer) {
    if (from_peer && !extension_has(EXT_NAMES)) {
        return -ERR_FAILED;
    }
    payload[length] = 0;
    const char* asked = text_at(payload, 0);
    if (length == 0 || length > PATH_SIZE || std::strlen(asked) != std::size_t(length - 1) ||
        dos_named_path(asked) || (from_peer && dos_own_path(asked))) {
        return -ERR_FAILED;
    }
    char dos[PATH_SIZE];
    copy_bounded(dos, asked, sizeof dos);
    char named[NAMED_PATH_SIZE];
    const int found = dos_named_path_of(dos, named, sizeof named);
    if (found == DOS_NOT_FOUND) {
        return -ERR_FAILED;
    }
    const std::size_t named_length = std::strlen(named);
    payload[0] = found == DOS_NEW ? XPATH_NEW : XPATH_THERE;
    put_u16(payload + 1, u16(named_length));
    std::memcpy(payload + XPATH_REPLY_FIXED, named, named_length + 1);
    return i16(XPATH_REPLY_FIXED + named_length + 1);
}

// While this computer runs a copy of its own, the other computer may only
// list (either listing), look a path up and ask for the current directory.
i16 serve_peer_request(u8 type, u8* payload, u16 length) {
    if (files_state().refuse_requests && type != REQ_LIST && type != REQ_XLIST &&
        type != REQ_XPATH && type != REQ_CURDIR) {
        return -ERR_BUSY;
    }
    return serve_request(type, payload, length, true);
}

void end_peer_service() {
    finish_service_file(SLOT_PEER, 0);
    forget_line_trouble();
}

} // namespace

void start_file_service() {
    register_peer_service({serve_peer_request, end_peer_service, copy_running, take_peer_changes});
}

namespace {

// Where the path of a request that names one starts in its payload; -1 for
// the others.
int path_offset(u8 type) {
    switch (type) {
    case REQ_LIST:
        return 3;
    case REQ_OPEN:
    case REQ_MKDIR:
        return 0;
    case REQ_CREATE:
        return 13;
    default:
        return -1;
    }
}

} // namespace

namespace {

// The extended requests that name a path: only over the extended link
// with names in force from the other computer, always from this one (the
// copy engine asks both sides alike). This computer's own drives are not
// there for the other computer.
i16 serve_named_request(u8 type, u8* payload, u16 length, bool from_peer) {
    if (from_peer && !extension_has(EXT_NAMES)) {
        return -ERR_FAILED;
    }
    payload[length] = 0;
    const u16 path_at = type == REQ_XLIST  ? XLIST_FIXED_LENGTH
                        : type == REQ_XGET ? XGET_FIXED_LENGTH
                                           : xnew_path_at(payload, length);
    if (from_peer && length > path_at && dos_own_path(text_at(payload, path_at))) {
        return -ERR_FAILED;
    }
    switch (type) {
    case REQ_XLIST:
        return serve_xlist(payload, length);
    case REQ_XGET:
        return serve_xget(payload, length, from_peer);
    default:
        return serve_xnew(payload, length, from_peer);
    }
}

} // namespace

i16 serve_request(u8 type, u8* payload, u16 length, bool from_peer) {
    note_exchange();
    // Only the other computer sends it, and only over the extended link;
    // elsewhere it is unknown, as to a classic peer.
    if (type == REQ_XPUT && length <= MAX_PAYLOAD) {
        if (!from_peer || !extension_has(EXT_SMALL_FILES)) {
            return -ERR_FAILED;
        }
        payload[length] = 0;
        return serve_xput(payload, length);
    }
    if ((type == REQ_XLIST || type == REQ_XGET || type == REQ_XNEW) && length <= MAX_PAYLOAD) {
        return serve_named_request(type, payload, length, from_peer);
    }
    if (type == REQ_XPATH && length <= MAX_PAYLOAD) {
        return serve_xpath(payload, length, from_peer);
    }
    // Served on the file the requesting side's own requests opened.
    if (type == REQ_XCRC) {
        if (from_peer && !extension_has(EXT_RANGE_CRCS)) {
            return -ERR_FAILED;
        }
        return serve_range_crcs(slot_of(from_peer), payload, length);
    }
    if (type < REQ_LIST || type > REQ_CURDIR || length > payload_limit(type) ||
        length < FIXED_LENGTH[type - REQ_LIST]) {
        return -ERR_FAILED;
    }
    u32 offset = length >= 4 ? get_u32(payload) : 0;
    u16 count = length >= 6 ? get_u16(payload + 4) : 0;
    payload[length] = 0;
    // This computer's own drives are not there for the other computer, and
    // the classic requests take DOS paths alone.
    const int path_at = path_offset(type);
    if (path_at >= 0 && length > path_at &&
        ((from_peer && dos_own_path(text_at(payload, path_at))) ||
         dos_named_path(text_at(payload, path_at)))) {
        return -ERR_FAILED;
    }
    ServiceFile& file = slot_of(from_peer);
    switch (type) {
    case REQ_LIST:
        if (!path_fits(payload, 3)) {
            return -ERR_FAILED;
        }
        copy_bounded(files_state().list_path, text_at(payload, 3), PATH_SIZE);
        return list_directory(files_state().list_path, get_u16(payload), payload[2], payload);
    case REQ_OPEN:
        return path_fits(payload, 0) ? serve_open(file, payload) : i16(-ERR_FAILED);
    case REQ_READ: {
        const u16 most = largest_block();
        u16 n = read_at(file.handle, offset, payload + 4, count < most ? count : most);
        if (from_peer) {
            show_served_progress(offset + n);
        }
        return i16(4 + n);
    }
    case REQ_CRC:
        return serve_crc(file, payload, offset, count);
    case REQ_CREATE:
        return serve_create(file, payload, from_peer);
    case REQ_WRITE:
        return serve_write(file, payload, offset, u16(length - 4), from_peer);
    case REQ_CLOSE: {
        const u8 complete = length > 0 ? payload[0] : 0;
        // Setting the time is a change too.
        if (from_peer && complete != 0 && file.mode == 2 && dos_read_only_path(file.path)) {
            return -ERR_FAILED;
        }
        if (complete != 0 && file.path[0] != 0 && from_peer) {
            show_served_progress(file.size);
        }
        return i16(-finish_file(file, complete));
    }
    case REQ_MKDIR:
        if (!path_fits(payload, 0) || (from_peer && dos_read_only_path(text_at(payload, 0)))) {
            return -ERR_FAILED;
        }
        files_state().peer_changes |= 2;
        return make_directory(text_at(payload, 0)) == 0 ? 0 : -ERR_FAILED;
    default: // REQ_CURDIR
        copy_bounded(text_at(payload, 0),
                     from_peer && dos_own_path(files_state().current_directory)
                         ? ""
                         : files_state().current_directory,
                     PATH_SIZE);
        return i16(std::strlen(text_at(payload, 0)) + 1);
    }
}

u8 finish_service_file(u8 slot, u8 complete) {
    assert(slot < SERVICE_SLOTS);
    return finish_file(files_state().service_files[slot], complete);
}

void show_served_progress(u32 position) {
    const ServiceFile& file = files_state().service_files[SLOT_PEER];
    if (!files_state().refuse_requests) {
        show_served_copy_progress(file.path, position, file.size);
    }
}
