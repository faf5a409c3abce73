#include "files/service.h"

#include "files/files_state.h"

#include "files/copy.h"
#include "files/fs.h"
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

// No request moves more file bytes than this, so request and reply each fit
// one frame.
constexpr u16 BLOCK_LIMIT = 4096;
// A read's reply is its offset and its bytes.
static_assert(4 + BLOCK_LIMIT <= MAX_PAYLOAD);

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

i16 serve_open(u8* payload, bool from_peer) {
    finish_service_file(0);
    copy_bounded(files_state().service_file.path, text_at(payload, 0), PATH_SIZE);
    if (!open_for_reading(files_state().service_file.path, payload)) {
        return -ERR_FAILED;
    }
    files_state().service_file.mode = 1;
    files_state().service_file.peer_opened = from_peer;
    files_state().service_file.size = get_u32(payload + 5);
    return FILE_INFO_SIZE;
}

i16 serve_crc(u8* payload, u32 offset, u16 count) {
    // A copy checks what it wrote through the file still open for writing
    // before it marks it complete: the file must still be the one at its
    // path, and no longer than announced.
    if (files_state().service_file.mode == 2 &&
        !service_file_in_place(files_state().service_file.path, files_state().service_file.size)) {
        return -ERR_FAILED;
    }
    u32 crc = 0;
    for (u32 done = 0; done < count;) {
        u16 chunk = u16(count - done < BLOCK_LIMIT ? count - done : BLOCK_LIMIT);
        if (read_at(offset + done, payload, chunk) != chunk) {
            return -ERR_FAILED;
        }
        crc = crc32_update(crc, payload, chunk);
        done += chunk;
    }
    put_u32(payload, crc);
    return 4;
}

// The facts a file to be written is announced with.
struct WriteFacts {
    u32 offset;
    u32 size;
    u16 time;
    u16 date;
    u8 attrib;
};

// Opens path as the service file for writing, as REQ_CREATE does: 0, or
// minus ERR_FAILED or ERR_DISK_FULL.
i16 begin_writing(const char* path, const WriteFacts& facts, bool from_peer) {
    if (from_peer && dos_read_only_path(path)) {
        return -ERR_FAILED;
    }
    finish_service_file(0);
    ServiceFile& file = files_state().service_file;
    copy_bounded(file.path, path, PATH_SIZE);
    file.size = facts.size;
    file.time = facts.time;
    file.date = facts.date;
    file.attrib = facts.attrib;
    u8 opened = open_for_writing(file.path, facts.offset, file.size);
    if (opened != 0) {
        return i16(-opened);
    }
    file.mode = 2;
    file.peer_opened = from_peer;
    file.space_checked = file.size;
    return 0;
}

i16 serve_create(u8* payload, bool from_peer) {
    if (!path_fits(payload, 13)) {
        return -ERR_FAILED;
    }
    const u8* p = payload;
    return begin_writing(text_at(payload, 13),
                         {get_u32(p), get_u32(p + 4), get_u16(p + 8), get_u16(p + 10), p[12]},
                         from_peer);
}

// The CRC-32 of the service file's first count bytes through a buffer of
// its own, the payload being in use; false when they cannot be read.
bool crc_of_service_file(u32 count, u32* crc) {
    u8 chunk[BLOCK_LIMIT];
    *crc = 0;
    for (u32 done = 0; done < count;) {
        u16 n = u16(count - done < BLOCK_LIMIT ? count - done : BLOCK_LIMIT);
        if (read_at(done, chunk, n) != n) {
            return false;
        }
        *crc = crc32_update(*crc, chunk, n);
        done += n;
    }
    return true;
}

// REQ_XPUT of the extended link: a file created, written, checked and
// closed complete in one request, or the news that an identical or a
// different file is there. Its path goes through the same checks as
// REQ_CREATE's, and the file is written as REQ_CREATE and REQ_WRITE would.
i16 serve_xput(u8* payload, u16 length) {
    const u8* p = payload;
    if (length < XPUT_FIXED_LENGTH) {
        return -ERR_FAILED;
    }
    const u8 flags = p[0];
    const WriteFacts facts = {0, get_u32(p + 6), get_u16(p + 2), get_u16(p + 4), p[1]};
    const u32 crc = get_u32(p + 10);
    const u16 path_length = get_u16(p + 14);
    const u32 data_at = u32(XPUT_FIXED_LENGTH) + path_length + 1;
    // Every length must add up to the payload's exactly.
    if (path_length >= PATH_SIZE || data_at + facts.size != length ||
        std::strlen(text_at(payload, XPUT_FIXED_LENGTH)) != path_length) {
        return -ERR_FAILED;
    }
    const u8* data = p + data_at;
    if (crc32_update(0, data, facts.size) != crc) {
        return -ERR_FAILED;
    }
    char path[PATH_SIZE];
    copy_bounded(path, text_at(payload, XPUT_FIXED_LENGTH), PATH_SIZE);
    finish_service_file(0);

    u8 there[FILE_INFO_SIZE];
    if (open_for_reading(path, there)) {
        const u32 size_there = get_u32(there + 5);
        u32 crc_there = 0;
        const bool read =
            crc_of_service_file(size_there < facts.size ? size_there : facts.size, &crc_there);
        close_service_file();
        if (!read) {
            return -ERR_FAILED;
        }
        const bool identical = size_there == facts.size && crc_there == crc;
        if (identical || !(flags & XPUT_REPLACE)) {
            payload[0] = identical ? XPUT_IDENTICAL : XPUT_DIFFERS;
            put_u32(payload + 1, size_there);
            put_u32(payload + 5, crc_there);
            put_u16(payload + 9, get_u16(there + 1));
            put_u16(payload + 11, get_u16(there + 3));
            return XPUT_REPLY_SIZE;
        }
    }
    i16 result = begin_writing(path, facts, true);
    if (result < 0) {
        return result;
    }
    if (write_at(0, data, u16(facts.size)) < facts.size) {
        finish_service_file(0);
        return -ERR_DISK_FULL;
    }
    u32 written_crc = 0;
    if (!service_file_in_place(path, facts.size) ||
        !crc_of_service_file(facts.size, &written_crc) || written_crc != crc) {
        finish_service_file(0);
        return -ERR_FAILED;
    }
    show_served_progress(facts.size);
    finish_service_file(1);
    payload[0] = XPUT_WRITTEN;
    put_u32(payload + 1, facts.size);
    put_u32(payload + 5, crc);
    put_u16(payload + 9, facts.time);
    put_u16(payload + 11, facts.date);
    return XPUT_REPLY_SIZE;
}

// A write must end where a DOS size can still describe the file, and the
// bytes past those the free-space check covered are checked too.
i16 serve_write(const u8* payload, u32 offset, u16 n, bool from_peer) {
    if (files_state().service_file.mode != 2 ||
        (from_peer && dos_read_only_path(files_state().service_file.path))) {
        return -ERR_FAILED;
    }
    assert(files_state().service_handle >= 0 && 4 + n <= MAX_PAYLOAD);
    std::uint64_t end = std::uint64_t(offset) + n;
    if (end > DOS_SIZE_MAX) {
        return -ERR_FAILED;
    }
    if (end > files_state().service_file.space_checked) {
        if (free_bytes(files_state().service_file.path) <
            end - files_state().service_file.space_checked) {
            return -ERR_DISK_FULL;
        }
        files_state().service_file.space_checked = u32(end);
    }
    if (write_at(offset, payload + 4, n) < n) {
        return -ERR_DISK_FULL;
    }
    if (from_peer) {
        show_served_progress(u32(end));
    }
    return 0;
}

// While this computer runs a copy of its own, the other computer may only
// list and ask for the current directory.
i16 serve_peer_request(u8 type, u8* payload, u16 length) {
    if (files_state().refuse_requests && type != REQ_LIST && type != REQ_CURDIR) {
        return -ERR_BUSY;
    }
    return serve_request(type, payload, length, true);
}

void end_peer_service() {
    finish_service_file(0);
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
    if (type < REQ_LIST || type > REQ_CURDIR || length > MAX_PAYLOAD ||
        length < FIXED_LENGTH[type - REQ_LIST]) {
        return -ERR_FAILED;
    }
    u32 offset = length >= 4 ? get_u32(payload) : 0;
    u16 count = length >= 6 ? get_u16(payload + 4) : 0;
    payload[length] = 0;
    // This computer's own drives are not there for the other computer.
    const int path_at = path_offset(type);
    if (from_peer && path_at >= 0 && length > path_at && dos_own_path(text_at(payload, path_at))) {
        return -ERR_FAILED;
    }
    // The other computer must not read, check or write a file that this
    // computer opened for its own copy while that copy waits.
    bool foreign = from_peer && files_state().service_file.mode != 0 &&
                   !files_state().service_file.peer_opened;
    switch (type) {
    case REQ_LIST:
        if (!path_fits(payload, 3)) {
            return -ERR_FAILED;
        }
        copy_bounded(files_state().list_path, text_at(payload, 3), PATH_SIZE);
        return list_directory(files_state().list_path, get_u16(payload), payload[2], payload);
    case REQ_OPEN:
        return path_fits(payload, 0) ? serve_open(payload, from_peer) : i16(-ERR_FAILED);
    case REQ_READ: {
        if (foreign) {
            return -ERR_FAILED;
        }
        u16 n = read_at(offset, payload + 4, count < BLOCK_LIMIT ? count : BLOCK_LIMIT);
        if (from_peer) {
            show_served_progress(offset + n);
        }
        return i16(4 + n);
    }
    case REQ_CRC:
        return foreign ? -ERR_FAILED : serve_crc(payload, offset, count);
    case REQ_CREATE:
        return serve_create(payload, from_peer);
    case REQ_WRITE:
        return foreign ? i16(-ERR_FAILED)
                       : serve_write(payload, offset, u16(length - 4), from_peer);
    case REQ_CLOSE: {
        if (foreign) {
            return 0;
        }
        const u8 complete = length > 0 ? payload[0] : 0;
        // Setting the time is a change too.
        if (from_peer && complete != 0 && files_state().service_file.mode == 2 &&
            dos_read_only_path(files_state().service_file.path)) {
            return -ERR_FAILED;
        }
        if (complete != 0 && files_state().service_file.path[0] != 0 && from_peer) {
            show_served_progress(files_state().service_file.size);
        }
        return i16(-finish_service_file(complete));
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

u8 finish_service_file(u8 complete) {
    assert(files_state().service_file.mode == 0 || files_state().service_handle >= 0);
    const bool written = files_state().service_file.mode == 2;
    u8 result = 0;
    if (written && complete != 0) {
        result =
            close_written_file(files_state().service_file.path, files_state().service_file.time,
                               files_state().service_file.date, files_state().service_file.attrib);
    } else if (!close_service_file() && written) {
        result = ERR_FAILED;
    }
    files_state().peer_changes |= files_state().service_file.mode;
    files_state().service_file.mode = 0;
    return result;
}

void show_served_progress(u32 position) {
    if (!files_state().refuse_requests) {
        show_served_copy_progress(files_state().service_file.path, position,
                                  files_state().service_file.size);
    }
}
