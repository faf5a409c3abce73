/*
 * Gives a test an empty host directory as DOS drive C: and helpers that work on it from both
 * sides. Files are made and measured through host paths, while list_all goes through
 * list_directory and reads its reply with parse_listing. The index at the head of one page is the
 * start of the next, until it is 0. TearDown undoes the drive table and the fs hooks, which are
 * shared by the whole program.
 */
#pragma once
// A fixture whose drive C: is a fresh temporary directory.
#include "files/fs.h"
#include "platform/bytes.h"
#include "platform/dosfs.h"
#include "platform/platform_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

struct ListedEntry {
    u8 attrib;
    u16 time;
    u16 date;
    u32 size;
    std::string name;
};

// The records of a listing buffer, and its next_index.
inline std::vector<ListedEntry> parse_listing(const u8* buffer, int length, u16* next_index) {
    std::vector<ListedEntry> entries;
    *next_index = get_u16(buffer);
    // Records begin after the two bytes of next_index. Each has 9 fixed bytes, the name and its
    // NUL, so a 6-letter name moves on by 16.
    for (int at = 2; at < length;) {
        const u8* r = buffer + at;
        ListedEntry e;
        e.attrib = r[0];
        e.time = get_u16(r + 1);
        e.date = get_u16(r + 3);
        e.size = get_u32(r + 5);
        e.name = reinterpret_cast<const char*>(r + 9);
        at += 10 + int(e.name.size());
        entries.push_back(e);
    }
    return entries;
}

class TempDrive : public ::testing::Test {
  protected:
    std::string root;
    int handle = -1; // the service file the fs primitives open here

    void SetUp() override {
        char pattern[] = "/tmp/zl-drive-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        dos_clear_drives();
        ASSERT_TRUE(dos_set_drive('C', root.c_str()));
    }

    void TearDown() override {
        close_service_file(handle);
        // Puts the default hooks back, so that those a test replaced do not reach the next one.
        fs_ops() = FsOps{};
        // FTW_DEPTH visits a directory after its contents, so remove finds it empty; FTW_PHYS
        // removes a symbolic link and not what it points to.
        nftw(
            root.c_str(),
            [](const char* path, const struct stat*, int, FTW*) { return remove(path); }, 16,
            FTW_DEPTH | FTW_PHYS);
        dos_clear_drives();
    }

    std::string host(const std::string& relative) const { return root + "/" + relative; }

    // A failed ASSERT leaves only this helper; the test itself goes on.
    void make_file(const std::string& relative, const std::string& content = "") const {
        int fd = open(host(relative).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << relative;
        ASSERT_EQ(write(fd, content.data(), content.size()), ssize_t(content.size()));
        close(fd);
    }

    void make_dir(const std::string& relative) const {
        ASSERT_EQ(mkdir(host(relative).c_str(), 0755), 0) << relative;
    }

    off_t host_size(const std::string& relative) const {
        struct stat st;
        return stat(host(relative).c_str(), &st) == 0 ? st.st_size : -1;
    }

    // Every entry of a DOS directory, page after page.
    std::vector<ListedEntry> list_all(const std::string& dos_path) const {
        std::vector<ListedEntry> all;
        u16 start = 0;
        do {
            char path[PATH_SIZE];
            std::snprintf(path, sizeof path, "%s", dos_path.c_str());
            u8 buffer[LISTING_LIMIT];
            int n = list_directory(path, start, 0, buffer);
            EXPECT_GE(n, 2) << dos_path;
            // EXPECT_GE does not stop the loop, and a shorter reply has no next_index to read.
            if (n < 2) {
                break;
            }
            std::vector<ListedEntry> page = parse_listing(buffer, n, &start);
            // An empty directory gives no records and a start of 0, which is fine. No records with
            // another start could repeat for ever.
            if (page.empty() && start != 0) {
                ADD_FAILURE() << "a page without records that is not the last";
                break;
            }
            all.insert(all.end(), page.begin(), page.end());
        } while (start != 0);
        return all;
    }

    std::vector<std::string> names_in(const std::string& dos_path) const {
        std::vector<std::string> names;
        for (const ListedEntry& e : list_all(dos_path)) {
            names.push_back(e.name);
        }
        return names;
    }
};
