/*
 * Sets up a clean file service for each test and drives it through serve_request, with no link in
 * between. The request helpers pack their fields into test_payload, and the reply comes back in
 * that same buffer, so a test has to read a reply before it calls the next helper. The peer flag
 * picks the side a request comes from, and with it the slot in files_state that holds the open
 * file. Free helpers make test bytes, their CRCs and snapshots of a directory tree.
 */
#pragma once
// Drive C: on a temporary directory, and the file requests written into
// test_payload the way the other computer sends them.
#include "files/copy.h"
#include "files/files_state.h"
#include "files/service.h"
#include "link/frames.h"
#include "link/link_state.h"
#include "platform/bytes.h"
#include "platform/dosfs.h"
#include "support/temp_drive.h"
#include "support/test_payload.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

// Bytes that differ from their neighbours, n of them.
inline std::string pattern_bytes(size_t n) {
    std::string bytes(n, 0);
    for (size_t i = 0; i < n; ++i) {
        // The step of 7 alone would repeat every 256 bytes; i / 251 shifts it, so byte 0 is 0 but
        // byte 256 is 1793 mod 256, which is 1. Data taken from 256 bytes too far then does not
        // pass for the right data.
        bytes[i] = char(i * 7 + i / 251);
    }
    return bytes;
}

inline u32 crc_of(const std::string& bytes, size_t offset, size_t count) {
    // Nothing is clipped here: offset + count must lie within bytes.
    return crc32_update(0, reinterpret_cast<const u8*>(bytes.data()) + offset, u32(count));
}

class ServiceTest : public TempDrive {
  protected:
    void SetUp() override {
        TempDrive::SetUp();
        // The slots hold the open handles, so they are closed before the next line overwrites them
        // with a fresh state.
        finish_service_files();
        files_state() = FilesState{};
        link_state() = LinkState{};
    }

    void TearDown() override {
        // Closes the files while their drive is still set up.
        finish_service_files();
        TempDrive::TearDown();
    }

    // Closes what either computer's requests left open.
    static void finish_service_files() {
        finish_service_file(SLOT_OWN, 0);
        finish_service_file(SLOT_PEER, 0);
    }

    // The file the other computer's requests have open, and this computer's.
    static ServiceFile& peer_file() { return files_state().service_files[SLOT_PEER]; }
    static ServiceFile& own_file() { return files_state().service_files[SLOT_OWN]; }

    std::string file_bytes(const std::string& name) const {
        std::ifstream in(host(name), std::ios::binary);
        // The empty braces are the end-of-stream iterator. A file that cannot be opened gives an
        // empty string, the same as an empty file.
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // Puts the path at offset in test_payload; returns the payload length.
    static u16 with_path(u16 offset, const char* path) {
        std::strcpy(reinterpret_cast<char*>(test_payload + offset), path);
        // The terminating zero counts: "C:\" at offset 3 gives 3 + 3 + 1 = 7.
        return u16(offset + std::strlen(path) + 1);
    }

    static i16 list(const char* path, u16 start, u8 limit) {
        put_u16(test_payload, start);
        test_payload[2] = limit;
        return serve_request(REQ_LIST, test_payload, with_path(3, path), true);
    }

    static i16 open_file(const char* path, bool peer = true) {
        return serve_request(REQ_OPEN, test_payload, with_path(0, path), peer);
    }

    static i16 read_block(u32 offset, u16 count, bool peer = true) {
        put_u32(test_payload, offset);
        put_u16(test_payload + 4, count);
        return serve_request(REQ_READ, test_payload, 6, peer);
    }

    static i16 crc_range(u32 offset, u16 count, u32* crc, bool peer = true) {
        put_u32(test_payload, offset);
        put_u16(test_payload + 4, count);
        i16 result = serve_request(REQ_CRC, test_payload, 6, peer);
        *crc = get_u32(test_payload);
        // On a failure crc holds whatever the buffer had in its first four bytes, so the result
        // has to be checked first.
        return result;
    }

    static i16 create_file(const char* path, u32 offset, u32 total, bool peer = true, u16 time = 0,
                           u16 date = 0, u8 attrib = ATTR_ARCHIVE) {
        put_u32(test_payload, offset);
        put_u32(test_payload + 4, total);
        put_u16(test_payload + 8, time);
        put_u16(test_payload + 10, date);
        test_payload[12] = attrib;
        // The path follows 13 bytes of fixed fields: offset at 0, total at 4, time at 8, date at
        // 10 and attributes at 12.
        return serve_request(REQ_CREATE, test_payload, with_path(13, path), peer);
    }

    static i16 write_block(u32 offset, const std::string& data, bool peer = true) {
        put_u32(test_payload, offset);
        std::memcpy(test_payload + 4, data.data(), data.size());
        return serve_request(REQ_WRITE, test_payload, u16(4 + data.size()), peer);
    }

    static i16 close_file(u8 complete, bool peer = true) {
        test_payload[0] = complete;
        return serve_request(REQ_CLOSE, test_payload, 1, peer);
    }

    // The names of the records of a listing reply of n bytes.
    static std::vector<std::string> listed_names(i16 n) {
        // parse_listing wants a place for the next index; tests that need it read it from the
        // first two reply bytes.
        u16 next = 0;
        std::vector<std::string> names;
        for (const ListedEntry& e : parse_listing(test_payload, n, &next)) {
            names.push_back(e.name);
        }
        return names;
    }
};

// Every entry below dir with its kind, size, mode, time and bytes.
inline std::map<std::string, std::string> tree_snapshot(const std::filesystem::path& dir) {
    // Sorted by path, so two snapshots compare equal whatever order the directory was walked in.
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        struct stat st {};
        // lstat describes a symbolic link itself, not the file it points to.
        lstat(entry.path().c_str(), &st);
        std::string state = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                            std::to_string(st.st_mtim.tv_sec) + "." +
                            std::to_string(st.st_mtim.tv_nsec);
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            state.append(std::istreambuf_iterator<char>(in), {});
        }
        entries[entry.path().string()] = state;
    }
    return entries;
}
