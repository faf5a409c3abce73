/*
 * Each request is laid out in the shared payload_buffer, fixed fields first and any path after
 * them, then served here or sent over the link; the reply replaces it there.
 */
#include "files/requester.h"

#include "files/fs.h"
#include "files/service.h"
#include "link/frames.h"
#include "link/transact.h"
#include "platform/bytes.h"
#include "platform/hooks.h"
#include "platform/text.h"

#include <cstring>

i16 file_request(u8 remote, u8 type, u16 length) {
    if (!remote) {
        return serve_request(type, length);
    }
    i16 result = transact(type, length);
    front_hooks.request_answered(type, result);
    return result;
}

i16 path_request(u8 remote, u8 type, u16 offset, const char* path) {
    char* text = reinterpret_cast<char*>(payload_buffer + offset);
    copy_bounded(text, path, PATH_SIZE);
    // The length counts the terminator: listing "C:\" sends 3 + 3 + 1 = 7 bytes.
    return file_request(remote, type, u16(offset + std::strlen(text) + 1));
}

i16 request_listing(u8 remote, u16 start, const char* path, u8 limit) {
    put_u16(payload_buffer, start);
    payload_buffer[2] = limit;
    return path_request(remote, REQ_LIST, 3, path);
}

i16 request_crc(u8 remote, u16 count, u32 offset, u32* crc) {
    put_u32(payload_buffer, offset);
    put_u16(payload_buffer + 4, count);
    // *crc is stored even when the request fails, so callers must check the result before using
    // it.
    i16 result = file_request(remote, REQ_CRC, 6);
    *crc = get_u32(payload_buffer);
    // A reply too short to hold the CRC is no answer to compare.
    return result >= 0 && result < 4 ? i16(-ERR_FAILED) : result;
}
