// The copy engine: a file is compared 32 KB at a time by CRC-32 on both
// sides before anything is sent, so only the part from the first
// difference on crosses the cable.
#include "files/copy.h"

#include <cassert>
#include <cstdio>
#include <cstring>

#include "files/fs.h"
#include "files/requester.h"
#include "files/service.h"
#include "link/engine.h"
#include "link/frames.h"
#include "link/transact.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/run_state.h"
#include "platform/text.h"

u8 dest_remote;
char source_path[260];
char dest_path[260];
u8 refuse_requests;
u8 busy_retries;
u8 replace_all;
u16 block_limit = FIRST_BLOCK_LIMIT;
u32 copy_start_ticks;
Ticks progress_ticks;
u32 bytes_counted;
u32 counted_position;
u32 bytes_transferred;
char progress_name[13];
CopyFailure copy_failure;

namespace {

constexpr u32 COMPARE_CHUNK = 32768;
constexpr u8 BUSY_WAITS = 10;
constexpr Ticks BUSY_WAIT_TICKS = 10;

constexpr u16 LARGEST_BLOCK = 4096;
constexpr u16 SMALLEST_BLOCK = 256;
// Blocks that crossed a quiet line before the limit grows again.
constexpr u8 QUIET_BLOCKS = 16;

u8 quiet_blocks;

// Notes where the item failed, for the front to tell why; returns result.
i16 failed_at(u8 step, u8 remote, const char* path, i16 result) {
    copy_failure.step = step;
    copy_failure.remote = remote;
    copy_bounded(copy_failure.path, path, sizeof copy_failure.path);
    return result;
}

// The block of the link's speed, within block_limit.
u16 block_size() {
    u16 block = static_cast<u16>(512u << (current_speed_index < 3 ? current_speed_index : 3));
    return block < block_limit ? block : block_limit;
}

// A noisy line spoils a large frame far more often than a small one, and
// every spoilt frame is sent again whole, up to the attempts of transact:
// blocks start small, shrink after trouble, and on a quiet line grow to
// the speed's size.
void note_line(bool troubled, u8 shrink) {
    if (troubled) {
        block_limit = static_cast<u16>(block_limit / shrink);
        if (block_limit < SMALLEST_BLOCK) {
            block_limit = SMALLEST_BLOCK;
        }
        quiet_blocks = 0;
    } else if (++quiet_blocks >= QUIET_BLOCKS) {
        quiet_blocks = 0;
        if (block_limit < LARGEST_BLOCK) {
            block_limit = static_cast<u16>(block_limit * 2);
        }
    }
}

// A name from a listing must stay inside the directory it is joined onto.
bool name_is_safe(const char* name) {
    if (!name[0] || is_dot_entry(name)) {
        return false;
    }
    return !std::strpbrk(name, "\\:/");
}

// join_path leaves a path that would grow too long unchanged.
bool join_item(char* path, const char* name) {
    size_t before = std::strlen(path);
    join_path(path, name);
    return std::strlen(path) > before;
}

// Serves the link until the connection is back (after a loss) or the busy
// pause is over; 0 to try again, or ERR_STOPPED.
i16 wait_for_peer(i16 result) {
    refuse_requests = 0;
    Ticks since = ticks_now();
    for (;;) {
        if (connected && result == -ERR_NO_LINK) {
            break;
        }
        if (connected && result == -ERR_BUSY && ticks_since(since) >= BUSY_WAIT_TICKS) {
            break;
        }
        if (should_stop()) {
            break;
        }
        link_step();
        yield_messages();
        wait_for_input();
    }
    refuse_requests = 1;
    return should_stop() ? -ERR_STOPPED : 0;
}

// Copies the next entry of the directory being walked, its result in
// result; false when the walk has ended, with the walk's result.
bool copy_next_entry(u32& index, i16& result) {
    const u8 s = dest_remote ? 0 : 1;
    // A listing index is 16 bits: a longer directory cannot be walked.
    if (index > 0xFFFF) {
        result = failed_at(COPY_STEP_DIRECTORY_SIZE, s, source_path, -ERR_FAILED);
        return false;
    }
    result = request_listing(s, static_cast<u16>(index), source_path, 1);
    if (result < 0) {
        failed_at(COPY_STEP_LIST, s, source_path, result);
    } else if (result < FIRST_LISTING_RECORD) {
        result = failed_at(COPY_STEP_REPLY, s, source_path, -ERR_FAILED);
    }
    if (result <= FIRST_LISTING_RECORD) {
        return false;
    }
    i16 at = FIRST_LISTING_RECORD;
    ListingRecord record;
    if (!next_listing_record(payload_buffer, result, &at, &record)) {
        result = failed_at(COPY_STEP_REPLY, s, source_path, -ERR_FAILED);
        return false;
    }
    ++index;
    char name[260];
    copy_bounded(name, record.name, sizeof name);
    result = copy_item(name, record.attrib);
    return true;
}

} // namespace

i16 copy_item(const char* name, u8 attrib) {
    const size_t source_length = std::strlen(source_path);
    const size_t dest_length = std::strlen(dest_path);
    u32 index = 0;
    i16 result;
    const bool safe = name_is_safe(name);
    if (!safe || !join_item(source_path, name) || !join_item(dest_path, name)) {
        // The name as it came, after the directory it came from, cut to fit.
        source_path[source_length] = 0;
        const bool root = source_length > 0 && source_path[source_length - 1] == '\\';
        char item[sizeof copy_failure.path];
        std::snprintf(item, sizeof item, "%s%s%s", source_path, root ? "" : "\\", name);
        result = failed_at(safe ? COPY_STEP_PATH_LENGTH : COPY_STEP_NAME, dest_remote ? 0 : 1, item,
                           -ERR_FAILED);
    } else {
        const bool directory = attrib & ATTR_DIRECTORY;
        for (;;) {
            if (directory) {
                result = path_request(dest_remote, REQ_MKDIR, 0, dest_path);
                if (result < 0) {
                    failed_at(COPY_STEP_MAKE_DIRECTORY, dest_remote, dest_path, result);
                }
            } else {
                result = copy_file(name);
            }
            while (result >= 0 && directory && copy_next_entry(index, result)) {
            }
            const bool busy = result == -ERR_BUSY;
            if (result != -ERR_NO_LINK && !busy) {
                break;
            }
            if (busy && ++busy_retries > BUSY_WAITS) {
                break;
            }
            // The same item again: a directory is made again and its walk
            // goes on at the same index.
            result = wait_for_peer(result);
            if (result < 0) {
                break;
            }
        }
    }
    // Whatever happened below, the paths still begin as they did.
    assert(std::strlen(source_path) >= source_length && std::strlen(dest_path) >= dest_length);
    source_path[source_length] = 0;
    dest_path[dest_length] = 0;
    return result;
}

i16 copy_file(const char* name) {
    const u8 d = dest_remote;
    const u8 s = d ? 0 : 1;

    i16 result = path_request(d, REQ_OPEN, 0, dest_path);
    if (result == -ERR_BUSY || result == -ERR_NO_LINK) {
        return result;
    }
    const bool exists = result >= static_cast<i16>(FILE_INFO_SIZE);
    const u32 dest_size = exists ? get_u32(payload_buffer + 5) : 0;

    result = path_request(s, REQ_OPEN, 0, source_path);
    if (result < 0) {
        return failed_at(COPY_STEP_OPEN, s, source_path, result);
    }
    if (result < static_cast<i16>(FILE_INFO_SIZE)) {
        return failed_at(COPY_STEP_REPLY, s, source_path, -ERR_FAILED);
    }
    const u8 attrib = payload_buffer[0];
    const u16 time = get_u16(payload_buffer + 1);
    const u16 date = get_u16(payload_buffer + 3);
    const u32 size = get_u32(payload_buffer + 5);

    u32 position = 0;
    if (exists) {
        const u32 common = dest_size < size ? dest_size : size;
        while (position < common) {
            show_copy_progress(name, position, size);
            if (should_stop()) {
                return -ERR_STOPPED;
            }
            u32 rest = common - position;
            u16 chunk = static_cast<u16>(rest < COMPARE_CHUNK ? rest : COMPARE_CHUNK);
            u32 source_crc = 0;
            u32 dest_crc = 0;
            result = request_crc(s, chunk, position, &source_crc);
            if (result < 0) {
                return failed_at(COPY_STEP_COMPARE, s, source_path, result);
            }
            result = request_crc(d, chunk, position, &dest_crc);
            if (result < 0) {
                return failed_at(COPY_STEP_COMPARE, d, dest_path, result);
            }
            if (source_crc != dest_crc) {
                break;
            }
            position += chunk;
        }
        if (position == size && dest_size == size) {
            return 0;
        }
        if (position != dest_size) {
            u8 answer = ask_replace(name);
            if (answer == 0) {
                return -ERR_STOPPED;
            }
            if (answer != 'Y') {
                return 0;
            }
        }
    }

    put_u32(payload_buffer, position);
    put_u32(payload_buffer + 4, size);
    put_u16(payload_buffer + 8, time);
    put_u16(payload_buffer + 10, date);
    payload_buffer[12] = attrib;
    result = path_request(d, REQ_CREATE, 13, dest_path);
    if (result < 0) {
        failed_at(COPY_STEP_CREATE, d, dest_path, result);
    }
    while (result >= 0 && position < size) {
        show_copy_progress(name, position, size);
        if (should_stop()) {
            result = -ERR_STOPPED;
            break;
        }
        const u16 block = block_size();
        const u8 score_before = error_score;
        put_u32(payload_buffer, position);
        put_u16(payload_buffer + 4, block);
        result = file_request(s, REQ_READ, 6);
        if (result < 0) {
            failed_at(COPY_STEP_READ, s, source_path, result);
            break;
        }
        // The reply must carry data for exactly the position asked for.
        if (result <= 4 || get_u32(payload_buffer) != position || result - 4 > block) {
            result = failed_at(COPY_STEP_REPLY, s, source_path, -ERR_FAILED);
            break;
        }
        const u32 data = static_cast<u32>(result - 4);
        // The read reply's layout (offset, data) is the write request's.
        result = file_request(d, REQ_WRITE, static_cast<u16>(result));
        if (result < 0) {
            failed_at(COPY_STEP_WRITE, d, dest_path, result);
            break;
        }
        position += data;
        bytes_transferred += data;
        note_line(error_score > score_before, 2);
    }
    if (result == -ERR_NO_LINK) {
        // A connection lost in the middle of the data is most often a
        // line too poor for the blocks.
        note_line(true, 4);
        return result;
    }

    show_copy_progress(name, position, size);
    payload_buffer[0] = result >= 0 ? 1 : 0;
    if (file_request(d, REQ_CLOSE, 1) == -ERR_NO_LINK) {
        result = -ERR_NO_LINK;
    }
    finish_service_file(0);
    return result;
}

void copy_reset() {
    dest_remote = 0;
    source_path[0] = 0;
    dest_path[0] = 0;
    refuse_requests = 0;
    busy_retries = 0;
    replace_all = 0;
    block_limit = FIRST_BLOCK_LIMIT;
    quiet_blocks = 0;
    copy_start_ticks = 0;
    progress_ticks = 0;
    bytes_counted = 0;
    counted_position = 0;
    bytes_transferred = 0;
    progress_name[0] = 0;
    copy_failure = CopyFailure{};
}
