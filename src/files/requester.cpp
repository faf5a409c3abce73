#include "files/requester.h"

#include "files/copy.h"
#include "files/files_state.h"
#include "files/fs.h"
#include "files/names.h"
#include "files/service.h"
#include "link/engine.h"
#include "link/frames.h"
#include "link/link_state.h"
#include "link/protocol.h"
#include "link/transact.h"
#include "link/window.h"
#include "platform/bytes.h"
#include "platform/hooks.h"
#include "platform/platform_state.h"
#include "platform/text.h"

#include <cstring>

namespace {

// A leader that did not hear this side's answer to its probe at connecting
// answers the extended requests of a follower's copy by names with error 1,
// as a classic peer does.
bool names_may_be_unheard(u8 type) {
    return type >= REQ_XLIST && type <= REQ_XCRC && files_state().named && !link_state().is_leader;
}

} // namespace

i16 file_request(u8 remote, u8 type, u8* payload, u16 length) {
    if (!remote) {
        return serve_request(type, payload, length);
    }
    const bool may_ask_again = names_may_be_unheard(type);
    u8 request[PAYLOAD_BUFFER_SIZE];
    if (may_ask_again) {
        std::memcpy(request, payload, length);
    }
    i16 result = transact(type, payload, length, payload);
    // Error 1 to such a request: the names are asked for once, and the
    // request sent again with them in force; a second error 1 is its own.
    // Without them the copy ends as on a connection that came back
    // without them.
    if (may_ask_again && result == -ERR_FAILED) {
        if (!ask_names_back()) {
            result = -ERR_NO_LINK;
        } else {
            std::memcpy(payload, request, length);
            result = transact(type, payload, length, payload);
        }
    }
    platform_state().front_hooks.request_answered(type, result);
    return result;
}

i16 send_in_flight(u8 type, const u8* payload, u16 length) {
    const i16 result = window_send(type, payload, length);
    if (result < 0) {
        platform_state().front_hooks.request_answered(type, result);
    }
    return result;
}

i16 next_answer(u8 type, u8* reply) {
    const i16 result = window_reply(reply);
    platform_state().front_hooks.request_answered(type, result);
    return result;
}

i16 path_request(u8 remote, u8 type, u8* payload, u16 offset, const char* path) {
    char* text = reinterpret_cast<char*>(payload + offset);
    copy_bounded(text, path, PATH_SIZE);
    return file_request(remote, type, payload, u16(offset + std::strlen(text) + 1));
}

// The most a listing record takes: its FileInfo and an 8.3 name with its
// terminator.
constexpr u16 LARGEST_RECORD = 10 + 13;

i16 request_listing(u8 remote, u8* payload, u16 start, const char* path, u8 limit) {
    // A page from the other computer keeps within the block the line
    // carries now, and a full one tells the copy's block rule how the line
    // does.
    const u16 page = files_state().block_limit;
    if (remote && limit == 0 && page < LISTING_LIMIT) {
        limit = u8((page - FIRST_LISTING_RECORD) / LARGEST_RECORD);
    }
    put_u16(payload, start);
    payload[2] = limit;
    const u32 failed_before = line_failed_attempts();
    i16 result = path_request(remote, REQ_LIST, payload, 3, path);
    if (remote && (result == -ERR_NO_LINK || result >= page / 2)) {
        note_block_sent(result, u16(line_failed_attempts() - failed_before), page);
    }
    return result;
}

i16 request_crc(u8 remote, u16 count, u32 offset, u32* crc) {
    u8 payload[PAYLOAD_BUFFER_SIZE];
    put_u32(payload, offset);
    put_u16(payload + 4, count);
    i16 result = file_request(remote, REQ_CRC, payload, 6);
    *crc = get_u32(payload);
    // A reply too short to hold the CRC is no answer to compare.
    return result >= 0 && result < 4 ? i16(-ERR_FAILED) : result;
}

i16 request_current_directory(u8 remote, char* path, int size) {
    u8 payload[PAYLOAD_BUFFER_SIZE];
    const i16 length = file_request(remote, REQ_CURDIR, payload, 0);
    if (length > 0) {
        copy_bounded(path, reinterpret_cast<const char*>(payload),
                     length < size ? length + 1 : size);
    }
    return length;
}
