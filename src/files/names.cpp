#include "files/names.h"

#include "files/copy.h"
#include "files/files_state.h"
#include "files/requester.h"
#include "files/service.h"
#include "link/engine.h"
#include "link/extension.h"
#include "link/frames.h"
#include "link/protocol.h"
#include "link/transact.h"
#include "platform/bytes.h"

#include <cstring>

bool names_in_force() {
    return link_state().connected && extension_has(EXT_NAMES);
}

// A copy by names goes on only by names, never by DOS names into paths
// meant as real names. A connection that came back without them is asked
// for them once more by this side, whichever leads; a follower asks even
// while they seem in force, for it cannot know that the leader heard its
// answer to the probe. Whether they are in force now; names_lost is set
// when the connection holds without them.
bool ask_names_back() {
    await_probe();
    if (!names_in_force() || !link_state().is_leader) {
        ask_extension_again();
    }
    if (names_in_force()) {
        return true;
    }
    files_state().names_lost = link_state().connected;
    return false;
}

i16 request_named_listing(u8 remote, u8* payload, u32 start, const char* path) {
    const std::size_t path_length = std::strlen(path);
    if (path_length >= NAMED_PATH_SIZE) {
        return -ERR_FAILED;
    }
    // A page from the other computer keeps within the block the line
    // carries now, and a full one tells the copy's block rule how the line
    // does.
    const u16 page = files_state().block_limit;
    put_u32(payload, start);
    put_u16(payload + 4, remote ? page : 0);
    std::memcpy(payload + XLIST_FIXED_LENGTH, path, path_length + 1);
    const u32 failed_before = line_failed_attempts();
    const i16 result =
        file_request(remote, REQ_XLIST, payload, u16(XLIST_FIXED_LENGTH + path_length + 1));
    if (remote && (result == -ERR_NO_LINK || result >= page / 2)) {
        note_block_sent(result, u16(line_failed_attempts() - failed_before), page);
    }
    return result;
}

bool next_named_record(const u8* payload, i16 length, i16* at, NamedEntry* entry) {
    if (*at < NAMED_FIRST_RECORD || *at + NAMED_RECORD_FIXED > length) {
        return false;
    }
    const u8* r = payload + *at;
    const u8 name_length = r[19];
    if (*at + NAMED_RECORD_FIXED + name_length > length ||
        !named_component_valid(reinterpret_cast<const char*>(r + NAMED_RECORD_FIXED),
                               name_length)) {
        return false;
    }
    entry->attrib = r[0];
    entry->size = get_u64(r + 1);
    entry->mtime_ns = i64(get_u64(r + 9));
    entry->mode = u16(get_u16(r + 17) & 0777);
    std::memcpy(entry->name, r + NAMED_RECORD_FIXED, name_length);
    entry->name[name_length] = 0;
    *at = i16(*at + NAMED_RECORD_FIXED + name_length);
    return true;
}

u16 take_named_records(const u8* payload, i16 length, NamedEntry* out, u16 room, u32* next) {
    *next = length >= NAMED_FIRST_RECORD ? get_u32(payload) : 0;
    i16 at = NAMED_FIRST_RECORD;
    u16 taken = 0;
    while (taken < room && next_named_record(payload, length, &at, &out[taken])) {
        ++taken;
    }
    return taken;
}

bool named_component_valid(const char* name, size_t length) {
    return dos_named_component_valid(name, length);
}

i16 request_named_path_of(u8 remote, const char* dos, char* out) {
    out[0] = 0;
    const std::size_t dos_length = std::strlen(dos);
    if (dos_length >= PATH_SIZE) {
        return -ERR_FAILED;
    }
    u8 payload[PAYLOAD_BUFFER_SIZE];
    std::memcpy(payload, dos, dos_length + 1);
    const i16 length = file_request(remote, REQ_XPATH, payload, u16(dos_length + 1));
    if (length < 0) {
        return length;
    }
    payload[length] = 0;
    const char* named = reinterpret_cast<const char*>(payload + XPATH_REPLY_FIXED);
    const std::size_t named_length = length > XPATH_REPLY_FIXED ? get_u16(payload + 1) : 0;
    if (length <= XPATH_REPLY_FIXED || payload[0] > XPATH_NEW ||
        named_length != std::size_t(length - XPATH_REPLY_FIXED - 1) ||
        std::strlen(named) != named_length || !dos_named_path(named) ||
        !dos_named_path_valid(named)) {
        return -ERR_FAILED;
    }
    std::memcpy(out, named, named_length + 1);
    return payload[0];
}

bool named_path_from_dos(const char* dos, char* out, size_t size) {
    if (dos_named_path_of(dos, out, size) == DOS_FOUND) {
        return true;
    }
    if (size > 0) {
        out[0] = 0;
    }
    return false;
}

bool join_named_path(char* path, const char* name) {
    std::size_t length = std::strlen(path);
    const std::size_t separator = length > 0 && path[length - 1] != '/' ? 1 : 0;
    const std::size_t name_length = std::strlen(name);
    if (length + separator + name_length >= NAMED_PATH_SIZE) {
        return false;
    }
    if (separator) {
        path[length++] = '/';
    }
    std::memcpy(path + length, name, name_length + 1);
    return true;
}

void parent_named_path(char* path) {
    char* slash = std::strrchr(path, '/');
    if (!slash || std::strlen(path) <= 3) {
        path[0] = 0; // "C:" or "C:/": the drive list
        return;
    }
    // A drive's root keeps its slash.
    slash[slash == path + 2 ? 1 : 0] = 0;
}

const char* named_name_part(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}
