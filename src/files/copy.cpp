// The copy engine: a file is compared 32 KB at a time by CRC-32 on both
// sides before anything is sent, so only the part from the first
// difference on crosses the cable.
#include "files/copy.h"

#include "files/files_state.h"

#include <cassert>
#include <cstdio>
#include <cstring>

#include "files/fs.h"
#include "files/requester.h"
#include "files/service.h"
#include "link/engine.h"
#include "link/extension.h"
#include "link/frames.h"
#include "link/link_state.h"
#include "link/ports.h"
#include "link/timings.h"
#include "link/transact.h"
#include "link/window.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/hooks.h"
#include "platform/platform_state.h"
#include "platform/text.h"

namespace {

constexpr u8 BUSY_WAITS = 10;
constexpr Ticks BUSY_WAIT_TICKS = 10;

// At 1e-3 errors a byte a 4 KB block arrives whole 2 % of the time, a
// 256-byte one 76 % and a 64-byte one 93 %.
constexpr u16 SMALLEST_BLOCK = 64;
// What a block's exchange costs beside its data, in bytes of the line: the
// two frames' framing and the turn of the line between them.
constexpr u32 EXCHANGE_COST = 64;
// Attempts the failure rate is judged over; older ones count half. It keeps
// the sums of note_block_sent well inside 32 bits.
constexpr u16 ATTEMPTS_JUDGED = 256;

// Sets the block limit, within the smallest and the largest block (the
// one in force, unless given); the new size is judged afresh.
void set_block_limit(u32 limit, u32 largest = largest_block()) {
    files_state().block_limit = u16(limit < SMALLEST_BLOCK ? SMALLEST_BLOCK
                                    : limit > largest      ? largest
                                                           : limit);
    files_state().block_attempts = 0;
    files_state().block_failures = 0;
}

// Notes where the item failed, for the front to tell why; returns result.
i16 failed_at(u8 step, u8 remote, const char* path, i16 result) {
    files_state().item_failure.step = step;
    files_state().item_failure.remote = remote;
    copy_bounded(files_state().item_failure.path, path, sizeof files_state().item_failure.path);
    return result;
}

// What a failed attempt costs beside the frame sent again, in bytes of the
// line at its speed: the quiet after a garble before the next attempt.
u32 failure_cost() {
    return u32(TIMINGS.garble_quiet) * speed_rates[current_speed_index()] * 11 / 20000;
}

// A name from a listing must stay inside the directory it is joined onto.
bool name_is_safe(const char* name) {
    if (files_state().named) {
        return named_component_valid(name, std::strlen(name));
    }
    if (!name[0] || is_dot_entry(name)) {
        return false;
    }
    return !std::strpbrk(name, "\\:/");
}

// Joining leaves a path that would grow too long unchanged.
bool join_item(char* path, const char* name) {
    if (files_state().named) {
        return join_named_path(path, name);
    }
    size_t before = std::strlen(path);
    join_path(path, name);
    return std::strlen(path) > before;
}

// The last component of a path of the operation.
const char* item_name_part(const char* path) {
    return files_state().named ? named_name_part(path) : file_name_part(path);
}

// What the source's REQ_OPEN or REQ_XGET told.
struct FileFacts {
    u8 attrib;
    u16 time;
    u16 date;
    u32 size;
    i64 mtime_ns; // with names in force
    u16 mode;
};

// The DOS time and date of a time in nanoseconds, for the Replace question.
FileFactsShown shown_of(u32 size, i64 mtime_ns) {
    FileFactsShown shown{size, 0, 0};
    dos_time_from_host(host_time_of(mtime_ns).tv_sec, &shown.time, &shown.date);
    return shown;
}

// The REQ_XGET payload of path with room for that many of its bytes; its
// length, 0 for a path too long.
u16 xget_payload(u8* payload, const char* path, u16 room) {
    const std::size_t length = std::strlen(path);
    if (length >= NAMED_PATH_SIZE) {
        return 0;
    }
    put_u16(payload, room);
    std::memcpy(payload + XGET_FIXED_LENGTH, path, length + 1);
    return static_cast<u16>(XGET_FIXED_LENGTH + length + 1);
}

// The length of a REQ_XGET reply of this length (or minus an error code)
// asked with room when it is well formed (its facts, and the whole file
// exactly when its flag says so), else -ERR_FAILED.
i16 xget_reply(const u8* payload, i16 result, u16 room) {
    if (result < 0) {
        return result;
    }
    const u64 size = result >= static_cast<i16>(XGET_REPLY_FIXED) ? get_u64(payload + 2) : 0;
    const bool whole = payload[0] & XGET_WHOLE;
    if (result < static_cast<i16>(XGET_REPLY_FIXED) || size > DOS_SIZE_MAX ||
        u64(result) != XGET_REPLY_FIXED + (whole ? size : 0) || (whole && size > room)) {
        return -ERR_FAILED;
    }
    return result;
}

// REQ_XGET of path on side, with room for that many of its bytes; the
// reply's length when it is well formed, or minus an error code.
i16 request_xget(u8 side, u8* payload, const char* path, u16 room) {
    const u16 length = xget_payload(payload, path, room);
    if (length == 0) {
        return -ERR_FAILED;
    }
    return xget_reply(payload, file_request(side, REQ_XGET, payload, length), room);
}

// The facts of a REQ_XGET reply.
FileFacts facts_of_xget(const u8* payload) {
    FileFacts facts{};
    facts.attrib = payload[1];
    facts.size = static_cast<u32>(get_u64(payload + 2));
    facts.mtime_ns = static_cast<i64>(get_u64(payload + 10));
    facts.mode = static_cast<u16>(get_u16(payload + 18) & 0777);
    const FileFactsShown shown = shown_of(facts.size, facts.mtime_ns);
    facts.time = shown.time;
    facts.date = shown.date;
    return facts;
}

// Opens the source, with room in the reply for that many of its bytes
// (names in force); its facts, or minus an error code.
i16 open_source(u8 s, FileFacts* facts, u8* payload, u16 room) {
    i16 result = files_state().named
                     ? request_xget(s, payload, files_state().source_path, room)
                     : path_request(s, REQ_OPEN, payload, 0, files_state().source_path);
    if (result < 0) {
        return failed_at(COPY_STEP_OPEN, s, files_state().source_path, result);
    }
    if (files_state().named) {
        *facts = facts_of_xget(payload);
        return 0;
    }
    if (result < static_cast<i16>(FILE_INFO_SIZE)) {
        return failed_at(COPY_STEP_REPLY, s, files_state().source_path, -ERR_FAILED);
    }
    facts->attrib = payload[0];
    facts->time = get_u16(payload + 1);
    facts->date = get_u16(payload + 3);
    facts->size = get_u32(payload + 5);
    return 0;
}

i16 open_source(u8 s, FileFacts* facts) {
    u8 payload[PAYLOAD_BUFFER_SIZE];
    return open_source(s, facts, payload, 0);
}

void note_reached(u32 position) {
    FilesState& files = files_state();
    files.reached = position > files.reached ? position : files.reached;
}

void note_failure(const char* name, const char* why) {
    std::snprintf(files_state().copy_failure, sizeof files_state().copy_failure, "%s %s",
                  item_name_part(name), why);
}

// The length of the chunk compared at position, up to end.
u16 chunk_at(u32 position, u32 end) {
    const u32 rest = end - position;
    return static_cast<u16>(rest < COMPARE_CHUNK ? rest : COMPARE_CHUNK);
}

// The other computer's CRCs of the chunks a compare goes through, asked
// one chunk a REQ_CRC, or while range CRCs are in force up to
// XCRC_MOST_RANGES chunks a REQ_XCRC; the replies come in order.
struct RemoteCrcs {
    bool ranges;
    u8 reply[PAYLOAD_BUFFER_SIZE];
    u16 held;  // CRCs of the last reply
    u16 taken; // of them, those compared
    // The last reply stopped short of what it was asked: the chunk after
    // its last CRC could not be read there.
    bool cut_short;
};

// The bytes one request for the chunks from position up to end covers.
u32 crc_request_span(const RemoteCrcs& crcs, u32 position, u32 end) {
    const u32 most = crcs.ranges ? XCRC_MOST_BYTES : COMPARE_CHUNK;
    return end - position < most ? end - position : most;
}

u16 chunks_in(u32 span) {
    return u16((span + COMPARE_CHUNK - 1) / COMPARE_CHUNK);
}

// Sends the request for the chunks from asked on, and moves asked past
// them: 0, or minus an error code.
i16 ask_remote_crcs(const RemoteCrcs& crcs, u32& asked, u32 end) {
    u8 payload[PAYLOAD_BUFFER_SIZE];
    const u32 span = crc_request_span(crcs, asked, end);
    put_u32(payload, asked);
    asked += span;
    if (!crcs.ranges) {
        put_u16(payload + 4, u16(span));
        return send_in_flight(REQ_CRC, payload, 6);
    }
    put_u32(payload + 4, span);
    put_u32(payload + 8, COMPARE_CHUNK);
    put_u16(payload + 12, chunks_in(span));
    return send_in_flight(REQ_XCRC, payload, XCRC_REQUEST_SIZE);
}

// The other computer's CRC of the chunk at position into *crc, from the
// last reply or the next one: 0, or minus an error code.
i16 next_remote_crc(RemoteCrcs& crcs, u32 position, u32 end, u32* crc) {
    if (crcs.taken == crcs.held) {
        if (crcs.cut_short) {
            return -ERR_FAILED;
        }
        const i16 result = next_answer(crcs.ranges ? u8(REQ_XCRC) : u8(REQ_CRC), crcs.reply);
        if (result < 0) {
            return result;
        }
        const u16 asked = crcs.ranges ? chunks_in(crc_request_span(crcs, position, end)) : 1;
        // A reply too short to hold a CRC, or with more than were asked, is
        // no answer to compare.
        if (result < 4 || (crcs.ranges && (result % 4 != 0 || result / 4 > asked))) {
            return -ERR_FAILED;
        }
        crcs.held = crcs.ranges ? u16(result / 4) : 1;
        crcs.taken = 0;
        crcs.cut_short = crcs.held < asked;
    }
    *crc = get_u32(crcs.reply + 4 * crcs.taken++);
    return 0;
}

// Compares source and destination 32 KB at a time from position up to end,
// where both are open: position stops at the start of the first chunk
// that differs. The other computer's checks are kept in flight as the
// window lets them; this computer's is made when its chunk comes up, the
// source's before the destination's. The progress is shown against total
// when name is given. 0, or minus an error code.
i16 compare_chunks(const char* name, u8 s, u8 d, u32 end, u32 total, u32& position) {
    const u8 local = s ? d : s;
    const char* local_path = s ? files_state().dest_path : files_state().source_path;
    const char* remote_path = s ? files_state().source_path : files_state().dest_path;
    RemoteCrcs crcs{};
    crcs.ranges = extension_has(EXT_RANGE_CRCS);
    u32 asked = position;
    while (position < end) {
        if (name) {
            show_copy_progress(name, position, total);
        }
        if (should_stop()) {
            window_drop();
            return -ERR_STOPPED;
        }
        while (asked < end && window_has_room()) {
            const i16 sent = ask_remote_crcs(crcs, asked, end);
            if (sent < 0) {
                return failed_at(COPY_STEP_COMPARE, 1, remote_path, sent);
            }
        }
        const u16 chunk = chunk_at(position, end);
        u32 local_crc = 0;
        u32 remote_crc = 0;
        i16 result = local == s ? request_crc(local, chunk, position, &local_crc) : 0;
        if (result >= 0) {
            result = next_remote_crc(crcs, position, end, &remote_crc);
            if (result < 0) {
                window_drop();
                return failed_at(COPY_STEP_COMPARE, 1, remote_path, result);
            }
        }
        if (result >= 0 && local == d) {
            result = request_crc(local, chunk, position, &local_crc);
        }
        if (result < 0) {
            window_drop();
            return failed_at(COPY_STEP_COMPARE, 0, local_path, result);
        }
        if (remote_crc != local_crc) {
            window_drop();
            break;
        }
        position += chunk;
        note_reached(position);
    }
    return 0;
}

// A create the other computer failed says nothing of why: a listing of its
// directory (one entry is enough) tells a missing one from a refusal, such
// as a read-only drive's.
u8 remote_create_failure(i16 result) {
    if (result != -ERR_FAILED) {
        return COPY_STEP_CREATE;
    }
    u8 payload[PAYLOAD_BUFFER_SIZE];
    char directory[NAMED_PATH_SIZE];
    copy_bounded(directory, files_state().dest_path, sizeof directory);
    if (files_state().named) {
        parent_named_path(directory);
    } else {
        parent_path(directory);
    }
    const i16 listed = files_state().named ? request_named_listing(1, payload, 0, directory)
                                           : request_listing(1, payload, 0, directory, 1);
    if (listed == -ERR_FAILED) {
        return COPY_STEP_CREATE_NO_DIRECTORY;
    }
    return listed >= 0 ? COPY_STEP_CREATE_REFUSED : COPY_STEP_CREATE;
}

// The flags of a whole file's REQ_XNEW to side d: the compact layout into
// the other computer while lean frames are in force.
u8 whole_file_flags(u8 d) {
    return d != 0 && extension_has(EXT_LEAN) ? XNEW_COMPACT : 0;
}

// The REQ_XNEW payload of the source to the destination with these flags
// (and data, the whole file, when neither XNEW_MORE nor XNEW_DIRECTORY is
// set); its length, 0 when it does not fit one request.
u16 xnew_payload(u8* payload, u8 flags, u32 offset, const FileFacts& source, const u8* data,
                 u32 crc) {
    const char* dest = files_state().dest_path;
    const u16 path_length = static_cast<u16>(std::strlen(dest));
    const bool whole = !(flags & (XNEW_MORE | XNEW_DIRECTORY));
    const bool compact = flags & XNEW_COMPACT;
    const u16 path_at = compact ? XNEW_COMPACT_FIXED : XNEW_FIXED_LENGTH;
    const u32 length = u32(path_at) + path_length + 1 + (whole ? source.size : 0);
    if (length > MAX_PAYLOAD) {
        return 0;
    }
    payload[0] = flags;
    put_u16(payload + 1, source.mode);
    if (compact) {
        put_u64(payload + 3, u64(source.mtime_ns));
    } else {
        put_u64(payload + 3, offset);
        put_u64(payload + 11, flags & XNEW_DIRECTORY ? 0 : source.size);
        put_u64(payload + 19, u64(source.mtime_ns));
        put_u32(payload + 27, crc);
    }
    put_u16(payload + path_at - 2, path_length);
    std::memcpy(payload + path_at, dest, path_length + 1u);
    if (whole) {
        std::memcpy(payload + path_at + path_length + 1, data, source.size);
    }
    return static_cast<u16>(length);
}

// The status of a REQ_XNEW's reply of this length (or minus an error code)
// sent with these flags for a file of size bytes whose CRC is crc (a whole
// file written or found identical gives it back); -ERR_FAILED for one not
// well formed.
i16 xnew_status(const u8* reply, i16 result, u8 flags, u64 size, u32 crc) {
    if (result < 0) {
        return result;
    }
    const u8 status = reply[0];
    const bool whole = !(flags & (XNEW_MORE | XNEW_DIRECTORY));
    const bool expected = (flags & XNEW_MORE)        ? status == XNEW_OPEN
                          : (flags & XNEW_DIRECTORY) ? status == XPUT_WRITTEN
                          : (flags & XNEW_REPLACE)   ? status <= XPUT_IDENTICAL
                                                     : status <= XPUT_DIFFERS;
    if (result != static_cast<i16>(XNEW_REPLY_SIZE) || !expected ||
        (status == XPUT_WRITTEN && whole && get_u64(reply + 1) != size) ||
        (status <= XPUT_IDENTICAL && whole && get_u32(reply + 9) != crc)) {
        return -ERR_FAILED;
    }
    return status;
}

// REQ_XNEW of the destination on side d with these flags; the reply's
// status with the reply in payload, or minus an error code.
i16 request_xnew(u8 d, u8* payload, u8 flags, u32 offset, const FileFacts& source, const u8* data,
                 u32 crc) {
    const u16 length = xnew_payload(payload, flags, offset, source, data, crc);
    if (length == 0) {
        return -ERR_FAILED;
    }
    return xnew_status(payload, file_request(d, REQ_XNEW, payload, length), flags, source.size,
                       crc);
}

// A whole small file goes in one classic frame, large blocks or not.
u16 whole_file_block() {
    const u16 block = line_block();
    return block < LARGEST_BLOCK ? block : LARGEST_BLOCK;
}

// The most file bytes one request carries whole both ways to the
// destination: within REQ_XNEW's payload and the block the line carries now.
u16 whole_file_room() {
    const u32 room =
        MAX_PAYLOAD - XNEW_FIXED_LENGTH - 1 - u32(std::strlen(files_state().dest_path));
    const u16 block = whole_file_block();
    return static_cast<u16>(room < block ? room : block);
}

// REQ_CREATE of the destination at position, with the source's size,
// time, date and attributes for its complete close; with names in force
// REQ_XNEW opened for the blocks that follow, with its time and mode.
i16 create_destination(u8 d, u32 position, const FileFacts& source) {
    u8 payload[PAYLOAD_BUFFER_SIZE];
    i16 result;
    if (files_state().named) {
        result = request_xnew(d, payload, XNEW_MORE, position, source, nullptr, 0);
    } else {
        put_u32(payload, position);
        put_u32(payload + 4, source.size);
        put_u16(payload + 8, source.time);
        put_u16(payload + 10, source.date);
        payload[12] = source.attrib;
        result = path_request(d, REQ_CREATE, payload, 13, files_state().dest_path);
    }
    if (result >= 0) {
        return 0;
    }
    return failed_at(d ? remote_create_failure(result) : u8(COPY_STEP_CREATE), d,
                     files_state().dest_path, result);
}

// A block sent and not yet answered: where it starts, its length, and the
// block size of the line when it went.
struct BlockInFlight {
    u32 offset;
    u16 size;
    u16 limit;
};

// Writes the source from position to its announced end into the
// destination, which REQ_CREATE cuts to position first. The requests to
// the other computer (writes of the source here, or reads of its source)
// are kept in flight as the window lets them; position moves on only with
// their answers, in order. A read never asks for more than is left of the
// announced size. 0, or minus an error code.
i16 send_rest(const char* name, u8 s, u8 d, const FileFacts& source, u32& position) {
    u8 payload[LARGE_PAYLOAD_BUFFER_SIZE];
    const u8 type = d ? REQ_WRITE : REQ_READ;
    const u8 step = d ? COPY_STEP_WRITE : COPY_STEP_READ;
    const char* remote_path = d ? files_state().dest_path : files_state().source_path;
    BlockInFlight blocks[EXT_WINDOW_LIMIT];
    u8 first = 0;
    u8 count = 0;
    u32 sent = position;
    u32 failed_before = line_failed_attempts();
    i16 result = create_destination(d, position, source);
    while (result >= 0 && position < source.size) {
        show_copy_progress(name, position, source.size);
        if (should_stop()) {
            window_drop();
            return -ERR_STOPPED;
        }
        while (sent < source.size && window_has_room()) {
            const u32 left = source.size - sent;
            const u16 block = left < line_block() ? static_cast<u16>(left) : line_block();
            put_u32(payload, sent);
            put_u16(payload + 4, block);
            u16 length = 6;
            u16 size = block;
            if (d) {
                result = file_request(s, REQ_READ, payload, 6);
                if (result < 0) {
                    window_drop();
                    return failed_at(COPY_STEP_READ, s, files_state().source_path, result);
                }
                // The reply must carry data for exactly the position asked for.
                if (result <= 4 || get_u32(payload) != sent || result - 4 > block) {
                    window_drop();
                    return failed_at(COPY_STEP_REPLY, s, files_state().source_path, -ERR_FAILED);
                }
                // The read reply's layout (offset, data) is the write request's.
                length = static_cast<u16>(result);
                size = static_cast<u16>(result - 4);
            }
            result = send_in_flight(type, payload, length);
            if (result < 0) {
                note_block_sent(result, u16(line_failed_attempts() - failed_before), line_block());
                return failed_at(step, 1, remote_path, result);
            }
            blocks[(first + count) % EXT_WINDOW_LIMIT] = {sent, size, line_block()};
            ++count;
            sent += size;
        }
        const BlockInFlight answered = blocks[first];
        first = u8((first + 1) % EXT_WINDOW_LIMIT);
        --count;
        result = next_answer(type, payload);
        const u16 failed = u16(line_failed_attempts() - failed_before);
        failed_before = line_failed_attempts();
        if (result < 0) {
            window_drop();
            note_block_sent(result, failed, answered.limit);
            return failed_at(step, 1, remote_path, result);
        }
        u32 data = answered.size;
        if (!d) {
            if (result <= 4 || get_u32(payload) != answered.offset || result - 4 > answered.size) {
                window_drop();
                return failed_at(COPY_STEP_REPLY, s, files_state().source_path, -ERR_FAILED);
            }
            data = static_cast<u32>(result - 4);
            result = file_request(d, REQ_WRITE, payload, static_cast<u16>(result));
            if (result < 0) {
                window_drop();
                return failed_at(COPY_STEP_WRITE, d, files_state().dest_path, result);
            }
            // A short read: the reads after it asked from the wrong place.
            if (data < answered.size) {
                window_drop();
                count = 0;
                sent = position + data;
            }
        }
        position += data;
        note_reached(position);
        files_state().bytes_transferred += data;
        note_block_sent(result, failed, answered.limit);
    }
    return result;
}

// What the check after the last block found.
enum : i16 { COPY_MATCHES = 0, COPY_DIFFERS = 1 };

// Whether the source is as it was when the copy began; 0, or minus an
// error code with the reason noted.
i16 check_source(const char* name, u8 s, const FileFacts& source) {
    FileFacts now;
    i16 result = open_source(s, &now);
    if (result == -ERR_BUSY || result == -ERR_NO_LINK || result == -ERR_STOPPED) {
        return result;
    }
    const bool same_time = files_state().named ? now.mtime_ns == source.mtime_ns
                                               : now.time == source.time && now.date == source.date;
    if (result < 0 || now.size != source.size || !same_time) {
        note_failure(name, "changed while it was copied");
        return failed_at(COPY_STEP_CHANGED, s, files_state().source_path, -ERR_FAILED);
    }
    return 0;
}

// The destination as its side shows it: whether a file is there, and its
// size, date and time for the Replace question.
struct DestinationThere {
    bool exists;
    FileFactsShown shown;
};

// Opens the destination for reading (REQ_OPEN, or REQ_XGET with names in
// force); 0 with what is there, or -ERR_BUSY or -ERR_NO_LINK. Any other
// failure is taken for no file there.
i16 look_at_destination(u8 d, DestinationThere* there) {
    u8 payload[PAYLOAD_BUFFER_SIZE];
    const i16 result = files_state().named
                           ? request_xget(d, payload, files_state().dest_path, 0)
                           : path_request(d, REQ_OPEN, payload, 0, files_state().dest_path);
    if (result == -ERR_BUSY || result == -ERR_NO_LINK) {
        return result;
    }
    there->exists = false;
    there->shown = {0, 0, 0};
    if (files_state().named && result >= static_cast<i16>(XGET_REPLY_FIXED)) {
        const FileFacts facts = facts_of_xget(payload);
        *there = {true, {facts.size, facts.date, facts.time}};
    } else if (!files_state().named && result >= static_cast<i16>(FILE_INFO_SIZE)) {
        *there = {true, {get_u32(payload + 5), get_u16(payload + 3), get_u16(payload + 1)}};
    }
    return 0;
}

// Compares the destination by its path: opening it closes the file being
// written incomplete, as REQ_CLOSE would. COPY_MATCHES, COPY_DIFFERS with
// position at the first differing block (a destination that went away
// differs from its start), or minus an error code.
i16 check_by_path(u8 s, u8 d, const FileFacts& source, u32& position) {
    DestinationThere dest;
    const i16 result = look_at_destination(d, &dest);
    if (result < 0) {
        return result;
    }
    const bool there = dest.exists;
    const u32 dest_size = dest.shown.size;
    position = 0;
    if (!there) {
        return COPY_DIFFERS;
    }
    const u32 common = dest_size < source.size ? dest_size : source.size;
    const i16 compared = compare_chunks(nullptr, s, d, common, source.size, position);
    if (compared < 0) {
        return compared;
    }
    return position == source.size && dest_size == source.size ? COPY_MATCHES : COPY_DIFFERS;
}

// Looks at both files again once the last block is written: the source
// must be as it was when the copy began, and the whole destination must
// match it, compared 32 KB at a time as a copy begins. The destination is
// compared through the file it still has open for writing, which costs no
// request of its own; its service refuses that check when the file is no
// longer the one at its path, and the destination is then compared by its
// path. still_open tells whether the destination is still open for
// writing. COPY_MATCHES; COPY_DIFFERS with position at the first differing
// block; or minus an error code.
i16 check_copy(const char* name, u8 s, u8 d, const FileFacts& source, u32& position,
               bool& still_open) {
    still_open = false;
    i16 result = check_source(name, s, source);
    if (result < 0) {
        return result;
    }
    position = 0;
    // An empty file has nothing to compare: only its path can tell that it
    // is still there.
    if (source.size > 0) {
        result = compare_chunks(nullptr, s, d, source.size, source.size, position);
        const bool refused_by_destination =
            result == -ERR_FAILED && files_state().item_failure.remote == d;
        if (!refused_by_destination) {
            if (result < 0) {
                return result;
            }
            still_open = true;
            return position == source.size ? COPY_MATCHES : COPY_DIFFERS;
        }
    }
    return check_by_path(s, d, source, position);
}

// Closes the checked destination complete, which gives it the source's
// time, date and attributes; one that the check closed is opened for
// writing at its end first. A destination that could not take them, or
// not be closed, fails the item: a copy that keeps the wrong time is no
// complete copy.
i16 mark_complete(const char* name, u8 d, const FileFacts& source, bool still_open) {
    u8 payload[PAYLOAD_BUFFER_SIZE];
    i16 result = still_open ? 0 : create_destination(d, source.size, source);
    payload[0] = result >= 0 ? 1 : 0;
    i16 closed = file_request(d, REQ_CLOSE, payload, 1);
    if (closed == -ERR_NO_LINK) {
        return closed;
    }
    if (result >= 0 && closed == -ERR_FAILED) {
        note_failure(name, "could not take its source's time");
        return failed_at(COPY_STEP_COMPLETE, d, files_state().dest_path, closed);
    }
    return result;
}

// Serves the link until the connection is back (after a loss) or the busy
// pause is over; 0 to try again, ERR_STOPPED, or ERR_NO_LINK when a copy by
// names has met a connection without them, which ends it.
i16 wait_for_peer(i16 result) {
    FilesState& files = files_state();
    if (files.names_lost) {
        return -ERR_NO_LINK;
    }
    files.refuse_requests = 0;
    Ticks since = ticks_now();
    for (;;) {
        if (link_state().connected && result == -ERR_NO_LINK &&
            (!files.named || ask_names_back() || files.names_lost)) {
            break;
        }
        if (link_state().connected && result == -ERR_BUSY &&
            ticks_since(since) >= BUSY_WAIT_TICKS) {
            break;
        }
        if (should_stop()) {
            break;
        }
        link_step();
        yield_messages();
        wait_for_input();
    }
    files.refuse_requests = 1;
    if (should_stop()) {
        return -ERR_STOPPED;
    }
    return files.names_lost ? i16(-ERR_NO_LINK) : i16(0);
}

// A directory being walked: the page of its listing in hand, a page at a
// time, so that a directory of n entries takes a request for each page
// rather than one for each entry.
struct Walk {
    u32 start;      // listing index of the page to fetch next
    u32 passed;     // the least listing index of the next record
    u32 next_index; // of the page in hand: where the listing goes on, 0 at its end
    i16 length;     // of the page in hand, 0 before the first
    i16 at;         // the next record in it
    u8 page[MAX_PAYLOAD];
};

// Fetches the page at walk.start; false when the walk has ended, with its
// result in result.
bool fetch_page(Walk& walk, i16& result) {
    u8 payload[PAYLOAD_BUFFER_SIZE];
    const u8 s = files_state().dest_remote ? 0 : 1;
    const bool named = files_state().named;
    result = named ? request_named_listing(s, payload, walk.start, files_state().source_path)
                   : request_listing(s, payload, static_cast<u16>(walk.start),
                                     files_state().source_path, 0);
    if (result < 0) {
        failed_at(COPY_STEP_LIST, s, files_state().source_path, result);
        return false;
    }
    const i16 first = named ? NAMED_FIRST_RECORD : FIRST_LISTING_RECORD;
    if (result < first || result > MAX_PAYLOAD) {
        result = failed_at(COPY_STEP_REPLY, s, files_state().source_path, -ERR_FAILED);
        return false;
    }
    std::memcpy(walk.page, payload, static_cast<size_t>(result));
    walk.length = result;
    walk.at = first;
    walk.next_index = named ? get_u32(walk.page) : get_u16(walk.page);
    walk.passed = walk.start;
    // A listing that goes on must go forward, or the walk would not end.
    if (walk.next_index != 0 && walk.next_index <= walk.start) {
        result = failed_at(COPY_STEP_REPLY, s, files_state().source_path, -ERR_FAILED);
        return false;
    }
    walk.start = walk.next_index;
    return result > first;
}

// An entry of a listing page, of either kind.
struct WalkEntry {
    char name[NAMED_NAME_SIZE];
    u8 attrib;
    u64 size;
    ListedTime listed;
};

// The record of the page in hand at *at, moving *at past it; false at the
// end of the page and at a malformed record.
bool next_walk_entry(const Walk& walk, i16* at, WalkEntry* entry) {
    if (files_state().named) {
        NamedEntry e;
        if (!next_named_record(walk.page, walk.length, at, &e)) {
            return false;
        }
        copy_bounded(entry->name, e.name, sizeof entry->name);
        entry->attrib = e.attrib;
        entry->size = e.size;
        const FileFactsShown shown = shown_of(0, e.mtime_ns);
        entry->listed = {shown.time, shown.date, e.mtime_ns, e.mode};
        return true;
    }
    ListingRecord record;
    if (!next_listing_record(walk.page, walk.length, at, &record)) {
        return false;
    }
    copy_bounded(entry->name, record.name, sizeof entry->name);
    entry->attrib = record.attrib;
    entry->size = record.size;
    entry->listed = {record.time, record.date};
    return true;
}

bool small_file_can_fly(const WalkEntry& entry);
i16 send_small_file(const WalkEntry& entry);
i16 settle_small_file();
u16 end_small_files();

// Copies the next entry of the directory being walked, its result in
// result; false when the walk has ended, with the walk's result. A small
// file into the other computer may go in flight, its result 0 for now; an
// entry's result is then that of the oldest small file settled, when the
// window is full, the next entry cannot go in flight, or the walk is at
// its end.
bool copy_next_entry(Walk& walk, i16& result) {
    // A listing index is 16 bits: a longer directory cannot be walked.
    if (walk.passed > 0xFFFF) {
        result = failed_at(COPY_STEP_DIRECTORY_SIZE, files_state().dest_remote ? 0 : 1,
                           files_state().source_path, -ERR_FAILED);
        return false;
    }
    if (walk.at >= walk.length) {
        if (walk.length != 0 && walk.next_index == 0) {
            if (files_state().small_count > 0) {
                result = settle_small_file();
                return true;
            }
            return false;
        }
        if (!fetch_page(walk, result)) {
            return false;
        }
    }
    WalkEntry entry;
    i16 at = walk.at;
    if (!next_walk_entry(walk, &at, &entry)) {
        result = failed_at(COPY_STEP_REPLY, files_state().dest_remote ? 0 : 1,
                           files_state().source_path, -ERR_FAILED);
        return false;
    }
    const bool flies = small_file_can_fly(entry);
    const u8 in_flight = files_state().small_count;
    if (in_flight > 0 && (!flies || !window_has_room() || in_flight == EXT_WINDOW_LIMIT)) {
        result = settle_small_file();
        return true;
    }
    walk.at = at;
    ++walk.passed;
    result = flies ? send_small_file(entry) : copy_item(entry.name, entry.attrib, &entry.listed);
    return true;
}

// A failed entry: neither the end of the whole operation nor a loss of the
// line, which copy_item waits out.
bool entry_failed(i16 result) {
    return result < 0 && !ends_operation(result) && result != -ERR_NO_LINK;
}

// The entries of the directory being walked that the walk has not reached:
// the rest of the page in hand and the pages after it. The failure noted
// for the front stays as it was. A page that cannot be fetched ends the
// count there.
u32 entries_not_reached(Walk& walk) {
    const CopyFailure failure = files_state().item_failure;
    u32 count = 0;
    for (;;) {
        WalkEntry entry;
        while (next_walk_entry(walk, &walk.at, &entry)) {
            ++count;
        }
        i16 result;
        if (walk.next_index == 0 || !fetch_page(walk, result)) {
            break;
        }
    }
    files_state().item_failure = failure;
    return count;
}

// Walks the directory at the operation's paths, whose destination is made.
// A failed entry is told and counted when the operation goes on after
// failures; else it ends the walk, and the entries left are counted.
void walk_directory(Walk& walk, i16& result) {
    FilesState& files = files_state();
    while (result >= 0 && copy_next_entry(walk, result)) {
        if (!entry_failed(result)) {
            continue;
        }
        if (files.failure_policy == FAILURE_GOES_ON) {
            tell_item_failed();
            ++files.failed_entries;
            result = 0;
            continue;
        }
        const u32 left = files.entries_left + end_small_files() + entries_not_reached(walk);
        files.entries_left = static_cast<u16>(left < 0xFFFF ? left : 0xFFFF);
        copy_bounded(files.ended_at, item_name_part(files.item_failure.path),
                     sizeof files.ended_at);
        return;
    }
    files.entries_left = static_cast<u16>(files.entries_left + end_small_files());
}

// What replace_answer gives when the file is to be replaced.
constexpr i16 REPLACE_GOES_ON = 1;

// The Replace question for a destination that differs: REPLACE_GOES_ON to
// replace it, else copy_file's result (a file not replaced is counted).
i16 replace_answer(const ReplaceQuestion& question) {
    const u8 answer = ask_replace(question);
    if (answer == 0) {
        return -ERR_STOPPED;
    }
    if (answer != 'Y') {
        ++files_state().not_replaced;
        files_state().unanswered += answer == REPLACE_ANSWER_NONE;
        return 0;
    }
    return REPLACE_GOES_ON;
}

// What put_small_file did: a result of copy_file, or this.
constexpr i16 NOT_PUT = 1;

// The REQ_XPUT payload of the source in hand (whole in data) to the
// destination, replacing a different file there when replace is set, in
// the compact layout while lean frames are in force; its length.
u16 xput_payload(u8* payload, const FileFacts& source, const u8* data, u32 crc, bool replace) {
    u8* p = payload;
    const char* dest = files_state().dest_path;
    const u16 path_length = static_cast<u16>(std::strlen(dest));
    const bool compact = extension_has(EXT_LEAN);
    const u16 path_at = compact ? XPUT_COMPACT_FIXED : XPUT_FIXED_LENGTH;
    p[0] = u8((replace ? XPUT_REPLACE : 0) | (compact ? XPUT_COMPACT : 0));
    p[1] = source.attrib;
    put_u16(p + 2, source.time);
    put_u16(p + 4, source.date);
    if (!compact) {
        put_u32(p + 6, source.size);
        put_u32(p + 10, crc);
    }
    put_u16(p + path_at - 2, path_length);
    std::memcpy(p + path_at, dest, path_length + 1u);
    std::memcpy(p + path_at + path_length + 1, data, source.size);
    return static_cast<u16>(path_at + path_length + 1 + source.size);
}

// The status of a REQ_XPUT's reply of this length (or minus an error code)
// for a file of size bytes whose CRC is crc (a file written or found
// identical gives it back); -ERR_FAILED for one not well formed.
i16 xput_status(const u8* p, i16 result, u32 size, u32 crc, bool replace) {
    if (result < 0) {
        return result;
    }
    if (result != static_cast<i16>(XPUT_REPLY_SIZE) || p[0] > XPUT_DIFFERS ||
        (p[0] == XPUT_DIFFERS && replace) || (p[0] == XPUT_WRITTEN && get_u32(p + 1) != size) ||
        (p[0] <= XPUT_IDENTICAL && get_u32(p + 5) != crc)) {
        return -ERR_FAILED;
    }
    return p[0];
}

// REQ_XPUT of the source in hand to the destination; the reply's status
// with the reply in payload, or minus an error code.
i16 request_xput(u8* payload, const FileFacts& source, const u8* data, u32 crc, bool replace) {
    const u16 length = xput_payload(payload, source, data, crc, replace);
    return xput_status(payload, file_request(1, REQ_XPUT, payload, length), source.size, crc,
                       replace);
}

// Reads the source, a file of this computer, whole into data (LARGEST_BLOCK
// bytes) when it fits one request: 0, NOT_PUT when it does not fit, or
// minus an error code.
i16 read_small_file(const char* name, FileFacts& source, u8* data) {
    // The source is this computer's: reading it costs no round trip, and
    // the service file is closed again before anything crosses the line.
    u8 payload[PAYLOAD_BUFFER_SIZE];
    const u32 room =
        MAX_PAYLOAD - XPUT_FIXED_LENGTH - 1 - u32(std::strlen(files_state().dest_path));
    // No larger than a block the line carries now: a frame that takes
    // longer to cross than the keep-alive's quiet spell meets the other
    // computer's ping, which is answered busy.
    bool fits =
        open_source(0, &source) == 0 && source.size <= room && source.size <= whole_file_block();
    if (fits && source.size > 0) {
        put_u32(payload, 0);
        put_u16(payload + 4, static_cast<u16>(source.size));
        fits = file_request(0, REQ_READ, payload, 6) == static_cast<i16>(4 + source.size);
        std::memcpy(data, payload + 4, source.size);
    }
    const i16 result = fits ? check_source(name, 0, source) : 0;
    finish_service_file(SLOT_OWN, 0);
    return fits ? result : NOT_PUT;
}

// A file that fits one request is sent to the other computer with one
// REQ_XPUT, which also finds an identical or a different file there; the
// Replace question is asked as a compared copy asks it. NOT_PUT when the
// file does not fit or the other computer does not take the request (the
// copy then goes the classic way), else copy_file's result.
i16 put_small_file(const char* name) {
    u8 payload[PAYLOAD_BUFFER_SIZE];
    FileFacts source;
    u8 data[LARGEST_BLOCK];
    i16 result = read_small_file(name, source, data);
    if (result != 0) {
        return result;
    }
    const u32 crc = crc32_update(0, data, source.size);
    show_copy_progress(name, 0, source.size);
    result = request_xput(payload, source, data, crc, false);
    if (result == XPUT_DIFFERS) {
        // A destination that is the beginning of the source is taken up
        // without a question, as a compared copy resumes it.
        const FileFactsShown there{get_u32(payload + 1), get_u16(payload + 11),
                                   get_u16(payload + 9)};
        const bool beginning =
            there.size < source.size && crc32_update(0, data, there.size) == get_u32(payload + 5);
        if (!beginning) {
            const i16 answer =
                replace_answer({name, false, there, {source.size, source.date, source.time}});
            if (answer != REPLACE_GOES_ON) {
                return answer;
            }
        }
        result = request_xput(payload, source, data, crc, true);
    }
    if (result == -ERR_FAILED) {
        // Not taken, or an answer in doubt: classic from here on.
        end_extension();
        return NOT_PUT;
    }
    if (result == -ERR_DISK_FULL) {
        return failed_at(COPY_STEP_WRITE, 1, files_state().dest_path, result);
    }
    if (result == XPUT_WRITTEN) {
        files_state().bytes_transferred += source.size;
        show_copy_progress(name, source.size, source.size);
    } else if (result == XPUT_IDENTICAL) {
        ++files_state().identical;
    }
    return result < 0 ? result : 0;
}

// Makes the destination directory (REQ_MKDIR, or REQ_XNEW with names in
// force), or finds it there; with names, one given listed facts takes its
// time and mode. 0, or minus an error code.
i16 make_destination_directory(u8* payload, const ListedTime* listed) {
    const u8 d = files_state().dest_remote;
    if (!files_state().named) {
        return path_request(d, REQ_MKDIR, payload, 0, files_state().dest_path);
    }
    // Mode 0 gives nothing: the directory is made, or found, as it is.
    FileFacts facts{};
    if (listed) {
        facts.mtime_ns = listed->mtime_ns;
        facts.mode = listed->mode;
    }
    const i16 result = request_xnew(d, payload, XNEW_DIRECTORY, 0, facts, nullptr, 0);
    return result < 0 ? result : 0;
}

// With names in force, a file whose source came whole with its facts is
// written with one REQ_XNEW, which also finds an identical or a different
// file there; the Replace question is asked as a compared copy asks it,
// and a destination that is the beginning of the source is taken up
// without one. data holds the source's bytes. copy_file's result.
i16 copy_whole_file(const char* name, u8 d, const FileFacts& source, const u8* data, u32 crc) {
    u8 payload[PAYLOAD_BUFFER_SIZE];
    show_copy_progress(name, 0, source.size);
    i16 result = request_xnew(d, payload, whole_file_flags(d), 0, source, data, crc);
    if (result == XPUT_DIFFERS) {
        const u64 size_there = get_u64(payload + 1);
        const FileFactsShown there =
            shown_of(static_cast<u32>(size_there), static_cast<i64>(get_u64(payload + 13)));
        const bool beginning =
            size_there < source.size &&
            crc32_update(0, data, static_cast<u32>(size_there)) == get_u32(payload + 9);
        if (!beginning) {
            const i16 answer =
                replace_answer({name, d == 0, there, shown_of(source.size, source.mtime_ns)});
            if (answer != REPLACE_GOES_ON) {
                return answer;
            }
        }
        result =
            request_xnew(d, payload, u8(XNEW_REPLACE | whole_file_flags(d)), 0, source, data, crc);
    }
    if (result < 0) {
        return failed_at(d ? remote_create_failure(result) : u8(COPY_STEP_CREATE), d,
                         files_state().dest_path, result);
    }
    if (result == XPUT_WRITTEN) {
        files_state().bytes_transferred += source.size;
        note_reached(source.size);
        show_copy_progress(name, source.size, source.size);
    } else {
        ++files_state().identical;
    }
    return 0;
}

// Small files in flight. Consecutive small files of a walk into the other
// computer go each with its whole-file request (REQ_XNEW while names are
// in force, else REQ_XPUT), and while names are in force those from it
// each with its REQ_XGET, while the window has room, oldest first; their
// answers are settled in the same order. A file written or found identical
// is done; any other answer (a different file there, an error, a reply not
// well formed, the window dropped) has the file copied again the ordinary
// way once every other answer is in, which asks the Replace question or
// falls back to the classic requests as a file not in flight would.

// The whole-file request of the walk's small files.
u8 small_file_request() {
    return !files_state().dest_remote ? REQ_XGET : files_state().named ? REQ_XNEW : REQ_XPUT;
}

bool small_file_can_fly(const WalkEntry& entry) {
    const u16 feature = files_state().named ? EXT_NAMES : EXT_SMALL_FILES;
    return (files_state().dest_remote || files_state().named) && !(entry.attrib & ATTR_DIRECTORY) &&
           extension_has(feature) && window_size() > 1 && entry.size <= whole_file_block() &&
           name_is_safe(entry.name);
}

SmallFileInFlight& small_file(u8 index) {
    FilesState& files = files_state();
    return files.small_files[(files.small_first + index) % EXT_WINDOW_LIMIT];
}

// The window went: no answer comes for the files still in it.
void small_files_dropped() {
    for (u8 i = 0; i < files_state().small_count; ++i) {
        if (!small_file(i).answered) {
            small_file(i).answered = 1;
            small_file(i).status = -ERR_FAILED;
        }
    }
}

// The whole-file request of the source, a file of this computer, to the
// destination into payload: its length, 0 when the file does not fit one
// request (or cannot be read). size takes the file's size.
u16 small_file_payload(const char* name, u8* payload, u32& size, u32& crc) {
    FileFacts source;
    u8 data[LARGEST_BLOCK];
    if (!files_state().named) {
        if (read_small_file(name, source, data) != 0) {
            return 0;
        }
        size = source.size;
        crc = crc32_update(0, data, source.size);
        return xput_payload(payload, source, data, crc, false);
    }
    // This computer's own REQ_XGET gives the file whole when it fits.
    const i16 opened = open_source(0, &source, payload, whole_file_room());
    finish_service_file(SLOT_OWN, 0);
    if (opened < 0 || !(payload[0] & XGET_WHOLE)) {
        return 0;
    }
    std::memcpy(data, payload + XGET_REPLY_FIXED, source.size);
    size = source.size;
    crc = get_u32(payload + 20);
    return xnew_payload(payload, whole_file_flags(1), 0, source, data, crc);
}

// Reads the file and sends its whole-file request into the window; a file
// that cannot go is noted to be copied again when its turn comes. 0.
i16 send_small_file(const WalkEntry& entry) {
    FilesState& files = files_state();
    SmallFileInFlight& f = small_file(files.small_count);
    ++files.small_count;
    copy_bounded(f.name, entry.name, sizeof f.name);
    f.attrib = entry.attrib;
    f.listed = entry.listed;
    // Not sent: copied again, the ordinary way, when its turn comes.
    f.answered = 1;
    f.status = -ERR_FAILED;
    const size_t source_length = std::strlen(files.source_path);
    const size_t dest_length = std::strlen(files.dest_path);
    if (join_item(files.source_path, entry.name) && join_item(files.dest_path, entry.name)) {
        u8 payload[PAYLOAD_BUFFER_SIZE];
        u32 size = 0;
        u32 crc = 0;
        f.room = whole_file_room();
        const u16 length = files.dest_remote ? small_file_payload(entry.name, payload, size, crc)
                                             : xget_payload(payload, files.source_path, f.room);
        if (length != 0 && send_in_flight(small_file_request(), payload, length) == 0) {
            f.answered = 0;
            f.size = size;
            f.crc = crc;
        } else if (length != 0) {
            small_files_dropped();
        }
    }
    files.source_path[source_length] = 0;
    files.dest_path[dest_length] = 0;
    return 0;
}

// A small file of the other computer that came whole, written here with
// one REQ_XNEW of this computer's own: its status, or minus an error code.
i16 write_received_file(SmallFileInFlight& f, const u8* reply, i16 result) {
    result = xget_reply(reply, result, f.room);
    if (result < 0 || !(reply[0] & XGET_WHOLE)) {
        return result < 0 ? result : -ERR_FAILED;
    }
    const FileFacts source = facts_of_xget(reply);
    f.size = source.size;
    FilesState& files = files_state();
    const size_t dest_length = std::strlen(files.dest_path);
    if (!join_item(files.dest_path, f.name)) {
        return -ERR_FAILED;
    }
    u8 payload[PAYLOAD_BUFFER_SIZE];
    const i16 status =
        request_xnew(0, payload, 0, 0, source, reply + XGET_REPLY_FIXED, get_u32(reply + 20));
    finish_service_file(SLOT_OWN, 0);
    files.dest_path[dest_length] = 0;
    return status;
}

void take_small_answer(SmallFileInFlight& f) {
    u8 reply[PAYLOAD_BUFFER_SIZE];
    const u8 request = small_file_request();
    const i16 result = next_answer(request, reply);
    f.status = request == REQ_XGET   ? write_received_file(f, reply, result)
               : request == REQ_XNEW ? xnew_status(reply, result, 0, f.size, f.crc)
                                     : xput_status(reply, result, f.size, f.crc, false);
    f.answered = 1;
    if (result < 0) {
        small_files_dropped();
    }
}

bool small_file_done(const SmallFileInFlight& f) {
    return f.status == XPUT_WRITTEN || f.status == XPUT_IDENTICAL;
}

// The progress and counts of a file written or found identical.
void count_small_file(const SmallFileInFlight& f) {
    // The progress counts a file by its path: the walk's directory is
    // that of every file in it.
    FilesState& files = files_state();
    const size_t source_length = std::strlen(files.source_path);
    [[maybe_unused]] const bool joined = join_item(files.source_path, f.name);
    assert(joined); // it was when the file went
    show_copy_progress(f.name, 0, f.size);
    if (f.status == XPUT_WRITTEN) {
        files.bytes_transferred += f.size;
        show_copy_progress(f.name, f.size, f.size);
    } else {
        ++files.identical;
    }
    files.source_path[source_length] = 0;
}

// The oldest small file in flight, settled: its result as copy_item's.
i16 settle_small_file() {
    FilesState& files = files_state();
    SmallFileInFlight& f = small_file(0);
    if (!f.answered) {
        take_small_answer(f);
    }
    if (!small_file_done(f)) {
        for (u8 i = 1; i < files.small_count; ++i) {
            if (!small_file(i).answered) {
                take_small_answer(small_file(i));
            }
        }
    }
    const SmallFileInFlight settled = f;
    files.small_first = u8((files.small_first + 1) % EXT_WINDOW_LIMIT);
    --files.small_count;
    if (small_file_done(settled)) {
        count_small_file(settled);
        return 0;
    }
    return copy_item(settled.name, settled.attrib, &settled.listed);
}

// A walk that ends with small files in flight: those written or found
// identical are counted; how many others it leaves.
u16 end_small_files() {
    FilesState& files = files_state();
    u16 left = 0;
    while (files.small_count > 0) {
        SmallFileInFlight& f = small_file(0);
        if (!f.answered) {
            take_small_answer(f);
        }
        if (small_file_done(f)) {
            count_small_file(f);
        } else {
            ++left;
        }
        files.small_first = u8((files.small_first + 1) % EXT_WINDOW_LIMIT);
        --files.small_count;
    }
    return left;
}

} // namespace

bool ends_operation(i16 result) {
    // Inside an item a lost link is waited out: it comes this far only when
    // a copy by names met a connection without them.
    return result == -ERR_STOPPED || result == -ERR_DISK_FULL || result == -ERR_BUSY ||
           result == -ERR_NO_LINK;
}

void tell_item_failed() {
    const CopyFailure& failure = files_state().item_failure;
    platform_state().front_hooks.copy_item_failed(failure.step, failure.remote, failure.path);
}

i16 copy_item(const char* name, u8 attrib, const ListedTime* listed) {
    u8 payload[PAYLOAD_BUFFER_SIZE];
    FilesState& files = files_state();
    const size_t source_length = std::strlen(files.source_path);
    const size_t dest_length = std::strlen(files.dest_path);
    Walk walk{};
    i16 result;
    // Busy answers are counted for each item from its start, and start
    // again only when the item got further: an answer that came between
    // them without moving the copy on, such as an open before a compare
    // that is answered busy each time, would otherwise hold it for ever.
    files.busy_retries = 0;
    files.item_sending = 0;
    const bool safe = name_is_safe(name);
    if (!safe || !join_item(files.source_path, name) || !join_item(files.dest_path, name)) {
        // The name as it came, after the directory it came from, cut to fit.
        files.source_path[source_length] = 0;
        const char separator = files.named ? '/' : '\\';
        const bool root = source_length > 0 && files.source_path[source_length - 1] == separator;
        const char joint[2] = {separator, 0};
        char item[sizeof files.item_failure.path];
        // Cut to fit a path: the name may be what made the path too long.
        [[maybe_unused]] const int wanted =
            std::snprintf(item, files.named ? sizeof item : PATH_SIZE, "%s%s%s", files.source_path,
                          root ? "" : joint, name);
        assert(wanted > 0);
        result = failed_at(safe ? COPY_STEP_PATH_LENGTH : COPY_STEP_NAME, files.dest_remote ? 0 : 1,
                           item, -ERR_FAILED);
    } else {
        const bool directory = attrib & ATTR_DIRECTORY;
        u32 furthest = 0;
        for (;;) {
            files.reached = 0;
            if (directory) {
                result = make_destination_directory(payload, nullptr);
                if (result < 0) {
                    failed_at(COPY_STEP_MAKE_DIRECTORY, files.dest_remote, files.dest_path, result);
                }
            } else {
                result = copy_file(name);
            }
            if (result >= 0 && directory) {
                walk_directory(walk, result);
            }
            const bool busy = result == -ERR_BUSY;
            if (result != -ERR_NO_LINK && !busy) {
                break;
            }
            // Further than ever before: the next entry of a directory, or a
            // position of the file past any that an earlier attempt reached.
            const u32 reached = directory ? walk.passed : files.reached;
            if (reached > furthest) {
                furthest = reached;
                files.busy_retries = 0;
            }
            if (busy && ++files.busy_retries > BUSY_WAITS) {
                break;
            }
            // The same item again: a directory is made again and its walk
            // goes on with the page it had, or fetches the one it wanted.
            result = wait_for_peer(result);
            if (result < 0) {
                break;
            }
        }
        // Its entries written, the directory keeps the time it was listed
        // with (on either side when names are in force).
        if (directory && listed && result >= 0 && files.named && listed->mode != 0) {
            make_destination_directory(payload, listed);
        } else if (directory && listed && result >= 0 && !files.dest_remote && !files.named) {
            set_time_and_attributes(files.dest_path, listed->time, listed->date, ATTR_DIRECTORY);
        }
    }
    // Whatever happened below, the paths still begin as they did.
    assert(std::strlen(files.source_path) >= source_length &&
           std::strlen(files.dest_path) >= dest_length);
    files.source_path[source_length] = 0;
    files.dest_path[dest_length] = 0;
    return result;
}

i16 copy_file(const char* name) {
    u8 payload[PAYLOAD_BUFFER_SIZE];
    const u8 d = files_state().dest_remote;
    const u8 s = d ? 0 : 1;

    // Whether the connection is extended is known once the probe is over.
    if (d) {
        await_probe();
    }
    const bool named = files_state().named;
    if (d && !named && extension_has(EXT_SMALL_FILES)) {
        const i16 put = put_small_file(name);
        if (put != NOT_PUT) {
            return put;
        }
    }
    FileFacts source;
    DestinationThere there;
    i16 result;
    if (named) {
        // The source's facts, and the whole of a file that fits one
        // request both ways: a new small file crosses in one round trip.
        result = open_source(s, &source, payload, whole_file_room());
        if (result < 0) {
            return result;
        }
        if (payload[0] & XGET_WHOLE) {
            u8 data[LARGEST_BLOCK];
            std::memcpy(data, payload + XGET_REPLY_FIXED, source.size);
            result = copy_whole_file(name, d, source, data, get_u32(payload + 20));
            finish_service_file(SLOT_OWN, 0);
            return result;
        }
        result = look_at_destination(d, &there);
    } else {
        result = look_at_destination(d, &there);
        if (result >= 0) {
            result = open_source(s, &source);
        }
    }
    if (result < 0) {
        return result;
    }
    const bool exists = there.exists;
    const u32 dest_size = there.shown.size;
    const FileFactsShown dest_facts = there.shown;

    u32 position = 0;
    if (exists) {
        const u32 common = dest_size < source.size ? dest_size : source.size;
        result = compare_chunks(name, s, d, common, source.size, position);
        if (result < 0) {
            return result;
        }
        // A destination this item wrote before its connection went is
        // checked and completed, not counted as found identical.
        if (position == source.size && dest_size == source.size && !files_state().item_sending) {
            ++files_state().identical;
            return 0;
        }
        if (position != dest_size && !files_state().item_sending) {
            const i16 answer =
                replace_answer({name, d == 0, dest_facts, {source.size, source.date, source.time}});
            if (answer != REPLACE_GOES_ON) {
                return answer;
            }
        }
    }

    // An item that does not match after it was sent is sent again once,
    // from its first differing block.
    bool still_open = false;
    files_state().item_sending = 1;
    for (int sending = 0;; ++sending) {
        result = send_rest(name, s, d, source, position);
        if (result == -ERR_NO_LINK) {
            return result;
        }
        show_copy_progress(name, position, source.size);
        if (result < 0) {
            break;
        }
        result = check_copy(name, s, d, source, position, still_open);
        if (result != COPY_DIFFERS) {
            break;
        }
        if (sending == 1) {
            note_failure(name, "did not match its source after it was copied");
            result = failed_at(COPY_STEP_MISMATCH, d, files_state().dest_path, -ERR_FAILED);
            break;
        }
    }
    if (result == COPY_MATCHES) {
        result = mark_complete(name, d, source, still_open);
    } else if (result != -ERR_NO_LINK) {
        // A file that failed or was stopped keeps the time of its last
        // write, so that nothing takes it for a complete copy.
        payload[0] = 0;
        if (file_request(d, REQ_CLOSE, payload, 1) == -ERR_NO_LINK) {
            result = -ERR_NO_LINK;
        }
    }
    finish_service_file(SLOT_OWN, 0);
    return result;
}

// 512 bytes at 9,600, doubled with each speed: 4,096 from 57,600 on, and
// with large blocks 8 KB at 115,200, 16 KB at 230,400 and 28 KB (the
// largest) from 460,800, where a block still crosses in under 0.7 s.
u16 line_block() {
    FilesState& files = files_state();
    // The connection starts classic and its limit with it: once large
    // blocks are in force, a limit the line has not brought down goes up
    // to them.
    if (largest_block() > LARGEST_BLOCK && !files.large_blocks_begun) {
        files.large_blocks_begun = 1;
        if (files.block_limit == LARGEST_BLOCK) {
            set_block_limit(largest_block());
        }
    }
    // A socket goes by the speed it connected at too: it may be bridged
    // onto a slow line, where a long frame meets the keep-alive's ping.
    const u8 speed = current_speed_index() < 6 ? current_speed_index() : 6;
    const u32 block = 512u << speed;
    const u32 limit = files.block_limit < largest_block() ? files.block_limit : largest_block();
    return static_cast<u16>(block < limit ? block : limit);
}

// A block of B bytes that fails a fraction f of its attempts costs, for each
// byte it carries, the exchange's cost over B, the frames sent again (f, as
// f = pB for p the chance that the line spoils a byte) and each failure's
// own cost: to first order L/B + pB(1 + pF/2). Half the block is cheaper
// once f(1 + fF/2B) > 2L/B, twice the block while f(1 + fF/2B) < L/2B. The
// rate is judged on the failures so far: a block only shrinks on failures
// seen, and grows once its clean attempts show the rate low enough.
void note_block_sent(i16 result, u16 failed, u16 sent) {
    const u32 block = sent;
    if (result == -ERR_NO_LINK) {
        // A connection lost in the middle of the data is most often a line
        // too poor for the blocks: the next connection, which otherwise
        // starts at the largest, goes on in a quarter of this one.
        // The connection has already gone classic: a quarter of a large
        // block waits for the next one's large blocks.
        set_block_limit(block / 4, LARGEST_DATA_BLOCK);
        return;
    }
    files_state().block_attempts = u16(files_state().block_attempts + failed + 1);
    files_state().block_failures = u16(files_state().block_failures + failed);
    const u32 n = files_state().block_attempts;
    const u32 a = files_state().block_failures;
    const u32 cost = failure_cost();
    if (block > SMALLEST_BLOCK && a * (2 * block * n + a * cost) > 4 * EXCHANGE_COST * n * n) {
        set_block_limit(block / 2);
    } else if (block < largest_block() &&
               (a + 1) * (2 * block * n + (a + 1) * cost) < EXCHANGE_COST * n * n) {
        set_block_limit(block * 2);
    } else if (n >= ATTEMPTS_JUDGED) {
        files_state().block_attempts = u16(n / 2);
        files_state().block_failures = u16(a / 2);
    }
}

void forget_line_trouble() {
    files_state().large_blocks_begun = 0;
    set_block_limit(LARGEST_BLOCK);
}
