#include "files/requester.h"

#include "files/fs.h"
#include "files/service.h"
#include "link/frames.h"
#include "link/transact.h"
#include "platform/bytes.h"
#include "platform/hooks.h"
#include "platform/platform_state.h"
#include "platform/text.h"

#include <cstring>

i16 file_request(u8 remote, u8 type, u8* payload, u16 length) {
    if (!remote) {
        return serve_request(type, payload, length);
    }
    i16 result = transact(type, payload, length, payload);
    platform_state().front_hooks.request_answered(type, result);
    return result;
}

i16 path_request(u8 remote, u8 type, u8* payload, u16 offset, const char* path) {
    char* text = reinterpret_cast<char*>(payload + offset);
    copy_bounded(text, path, PATH_SIZE);
    return file_request(remote, type, payload, u16(offset + std::strlen(text) + 1));
}

i16 request_listing(u8 remote, u8* payload, u16 start, const char* path, u8 limit) {
    put_u16(payload, start);
    payload[2] = limit;
    return path_request(remote, REQ_LIST, payload, 3, path);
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
