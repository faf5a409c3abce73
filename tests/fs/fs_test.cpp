/*
 * Checks the DOS-style file layer against real files in a temporary directory that serves as drive
 * C:. Path and record helpers are tested on plain buffers, directory listings by the bytes and
 * next index they return, and single files through opening, reading, writing, free space,
 * attributes and directory creation. Files are made and measured on the host side while the calls
 * under test use DOS paths, so both views have to agree. The file tests share the fixture's
 * handle: an open sets it, and it is closed before the next open in a loop. Tests of disk space
 * put their own function into fs_ops.
 */
#include "files/files_state.h"
#include "files/fs.h"
#include "platform/bytes.h"
#include "platform/platform_state.h"
#include "support/temp_drive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The path is shortened in place and the new length returned. A drive root keeps its backslash
// when its child is removed, and the parent of a root is the empty path, which stands for the list
// of drives.
TEST(ParentPath, StepsUpToTheDriveList) {
    const struct {
        const char* path;
        const char* parent;
    } cases[] = {
        {"C:\\", ""}, {"C:\\DIR", "C:\\"}, {"C:\\A\\B", "C:\\A"}, {"D:\\A\\B\\C", "D:\\A\\B"},
        {"", ""},
    };
    for (const auto& c : cases) {
        char path[PATH_SIZE];
        std::strcpy(path, c.path);
        EXPECT_EQ(parent_path(path), int(std::strlen(c.parent))) << c.path;
        EXPECT_STREQ(path, c.parent) << c.path;
    }
}

TEST(JoinPath, AddsOneSeparatorAndNeverPassesTheBuffer) {
    // 250 characters, a separator and the nine of the name make 260, one more than a path holds,
    // so the base must come back unchanged. One character less in the base gives 259, which fits.
    const std::string a250 = "C:\\" + std::string(247, 'A');
    const std::string a249 = "C:\\" + std::string(246, 'A');
    const struct {
        std::string base;
        const char* name;
        std::string joined;
    } cases[] = {
        {"C:\\", "X", "C:\\X"},
        {"C:\\A", "X", "C:\\A\\X"},
        {"", "X", "X"},
        {a250, "123456789", a250},
        {a249, "123456789", a249 + "\\123456789"}, // 259 characters: the most a path holds
    };
    for (const auto& c : cases) {
        char base[PATH_SIZE];
        std::strcpy(base, c.base.c_str());
        join_path(base, c.name);
        EXPECT_EQ(base, c.joined) << c.base.size() << " + " << c.name;
    }
}

TEST(ListingRecord, LittleEndianFieldsThenTheName) {
    u8 buffer[32];
    std::memset(buffer, 0xEE, sizeof buffer);
    u8* end = put_listing_record(buffer, 0x21, 0x1234, 0x5678, 0x9ABCDEF0u, "A.TXT");
    // Nine bytes of fixed fields, five of name and the terminator make 15. The returned pointer is
    // behind the terminator, where the next record would start.
    ASSERT_EQ(end - buffer, 10 + 5);
    const u8 expected[] = {0x21, 0x34, 0x12, 0x78, 0x56, 0xF0, 0xDE, 0xBC,
                           0x9A, 'A',  '.',  'T',  'X',  'T',  0};
    EXPECT_EQ(std::memcmp(buffer, expected, sizeof expected), 0);
    // The fill byte behind the record is still there, so nothing was written past the end.
    EXPECT_EQ(buffer[15], 0xEE);
}

TEST(DotEntry, OnlyDotAndDotDot) {
    EXPECT_TRUE(is_dot_entry("."));
    EXPECT_TRUE(is_dot_entry(".."));
    for (const char* name : {"...", ".A", "A.", ""}) {
        EXPECT_FALSE(is_dot_entry(name)) << name;
    }
}

using Listing = TempDrive;

TEST_F(Listing, EmptyDirectoryIsCompleteWithoutRecords) {
    make_dir("EMPTY");
    make_dir("ROOT");
    // D: is pointed at an empty directory to cover a drive root as well as a subdirectory.
    ASSERT_TRUE(dos_set_drive('D', host("ROOT").c_str()));
    for (const char* dos : {"C:\\EMPTY", "D:\\"}) {
        char path[PATH_SIZE];
        std::strcpy(path, dos);
        u8 buffer[LISTING_LIMIT];
        // The two bytes are the index to go on from, and 0 there means the listing is complete.
        // The dot entries of the host directory do not show up as records.
        ASSERT_EQ(list_directory(path, 0, 0, buffer), 2) << dos;
        EXPECT_EQ(get_u16(buffer), 0) << dos;
    }
}

TEST_F(Listing, DirectoryThatCannotBeSearchedFails) {
    make_file("FILE.TXT");
    // A missing directory, a file, an unknown drive and a missing parent all give -1, which keeps
    // failure apart from the length 2 of an empty directory.
    for (const char* dos : {"C:\\MISSING", "C:\\FILE.TXT", "Q:\\", "C:\\MISSING\\DEEPER"}) {
        char path[PATH_SIZE];
        std::strcpy(path, dos);
        u8 buffer[LISTING_LIMIT];
        EXPECT_EQ(list_directory(path, 0, 0, buffer), -1) << dos;
    }
}

TEST_F(Listing, EmptyPathListsThePresentDrives) {
    ASSERT_TRUE(dos_set_drive('E', root.c_str()));
    // D: points at a host directory that does not exist, so it must be left out of the list
    // although it has been set.
    ASSERT_TRUE(dos_set_drive('D', host("not-there").c_str()));
    // For the drive list neither start nor limit has an effect: start 7 lies past both drives and
    // limit 1 would allow just one, yet both come back each time.
    for (u16 start : {0, 1, 7}) {
        for (u8 limit : {0, 1}) {
            char path[PATH_SIZE] = "";
            u8 buffer[LISTING_LIMIT];
            int n = list_directory(path, start, limit, buffer);
            u16 next;
            std::vector<ListedEntry> drives = parse_listing(buffer, n, &next);
            EXPECT_EQ(next, 0);
            ASSERT_EQ(drives.size(), 2u);
            EXPECT_EQ(drives[0].name, "C:\\");
            EXPECT_EQ(drives[1].name, "E:\\");
            for (const ListedEntry& d : drives) {
                EXPECT_EQ(d.attrib, ATTR_DIRECTORY);
                EXPECT_EQ(d.time | d.date | d.size, 0u);
            }
        }
    }
}

// 185 records of 22 bytes and two of 12 fill the 4,096 bytes exactly.
TEST_F(Listing, PageTakesARecordEndingExactlyAtTheLimit) {
    // The two bytes of the next index count too: 2 + 185 * 22 + 2 * 12 = 4096. A further entry
    // then waits at index 187. With ZBC in place of ZB the last record has 13 bytes and would end
    // at 4097, so the page stops before it at 4084 and names index 186.
    const struct {
        std::vector<std::string> tail;
        u16 next_index;
        int length;
    } cases[] = {
        {{"ZA", "ZB"}, 0, 4096},
        {{"ZA", "ZB", "ZZ"}, 187, 4096},
        {{"ZA", "ZBC"}, 186, 4096 - 12},
    };
    for (const auto& c : cases) {
        std::string dir = "P" + std::to_string(&c - cases);
        make_dir(dir);
        // Twelve characters of name and ten other bytes give the 22 of each record. F sorts before
        // Z, so the tail names come last.
        for (int i = 0; i < 185; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "F%07d.TXT", i);
            make_file(dir + "/" + name);
        }
        for (const std::string& name : c.tail) {
            make_file(dir + "/" + name);
        }
        char path[PATH_SIZE];
        std::snprintf(path, sizeof path, "C:\\%s", dir.c_str());
        u8 buffer[LISTING_LIMIT];
        EXPECT_EQ(list_directory(path, 0, 0, buffer), c.length) << c.tail.back();
        EXPECT_EQ(get_u16(buffer), c.next_index) << c.tail.back();
    }
}

TEST_F(Listing, PagesAndSingleStepsMeetTheSameEntries) {
    make_dir("BIG");
    for (int i = 0; i < 400; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "N%07d.DAT", i);
        make_file(std::string("BIG/") + name);
    }
    std::vector<std::string> paged = names_in("C:\\BIG");
    // At 22 bytes a record, 186 fit in one page, so the 400 names need three pages and their
    // indexes have to join without a gap or a repeat.
    ASSERT_EQ(paged.size(), 400u);

    std::vector<std::string> stepped;
    for (u16 index = 0;;) {
        char path[PATH_SIZE] = "C:\\BIG";
        u8 buffer[LISTING_LIMIT];
        // A limit of 1 asks for a single record, whereas 0 in the other tests takes as many as the
        // page holds.
        int n = list_directory(path, index, 1, buffer);
        u16 next;
        std::vector<ListedEntry> one = parse_listing(buffer, n, &next);
        ASSERT_EQ(one.size(), 1u) << index;
        stepped.push_back(one[0].name);
        // An index of 0 ends the walk, as it cannot be the continuation of anything.
        if (next == 0) {
            break;
        }
        EXPECT_EQ(next, index + 1);
        index = next;
    }
    EXPECT_EQ(stepped, paged);
}

TEST_F(Listing, StartIndexCountsFromTheFirstEntry) {
    make_dir("S");
    for (const char* name : {"A", "B", "C", "D", "E"}) {
        make_file(std::string("S/") + name);
    }
    char path[PATH_SIZE] = "C:\\S";
    u8 buffer[LISTING_LIMIT];
    u16 next;
    std::vector<ListedEntry> page =
        parse_listing(buffer, list_directory(path, 3, 0, buffer), &next);
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0].name, "D");
    EXPECT_EQ(next, 0);
    // The path is copied in again, so this call does not depend on what the first one left in the
    // buffer.
    std::strcpy(path, "C:\\S");
    // Starting right behind the last of the five entries is an empty, complete page and not a
    // failure.
    EXPECT_EQ(list_directory(path, 5, 0, buffer), 2);
}

// "*.*" cannot be joined onto these; the search would find the directory
// itself and a walk would descend into it for ever.
TEST_F(Listing, PathWithoutRoomForTheSearchPatternFails) {
    make_dir("D");
    make_file("D/X");
    for (int length = 254; length <= 259; ++length) {
        std::string dos = "C:\\D";
        // Padding adds two characters at a time, so an odd difference needs a piece of odd length
        // first. The five characters of \Q\.. go down and up again and leave the path at the same
        // directory.
        if ((length - dos.size()) % 2) {
            dos += "\\Q\\..";
        }
        while (dos.size() < std::size_t(length)) {
            dos += "\\.";
        }
        ASSERT_EQ(dos.size(), std::size_t(length));
        char path[PATH_SIZE];
        std::strcpy(path, dos.c_str());
        u8 buffer[LISTING_LIMIT];
        // The pattern and its separator take four characters: 255 + 4 is the 259 a path may hold,
        // and 256 is one too many. The good result is the next index plus one record for X, 13
        // bytes.
        int expected = length <= 255 ? 2 + 10 + 1 : -1;
        EXPECT_EQ(list_directory(path, 0, 0, buffer), expected) << length;
    }
}

using OneFile = TempDrive;

TEST_F(OneFile, OpensFilesOfEveryAttributeButNotDirectories) {
    dos_set_hidden_shown(2, true); // the dot file among them
    make_file(".hidden", "abc");
    make_file("RO.TXT", "abcd");
    chmod(host("RO.TXT").c_str(), 0444);
    make_dir("SUB");
    const struct {
        const char* path;
        bool opens;
        u8 attrib;
        u32 size;
    } cases[] = {
        {"C:\\RO.TXT", true, ATTR_ARCHIVE | ATTR_READONLY, 4},
        {"C:\\SUB", false, 0, 0},
        {"C:\\", false, 0, 0},
        {"C:\\NOPE.TXT", false, 0, 0},
    };
    for (const auto& c : cases) {
        u8 info[FILE_INFO_SIZE + 1] = {};
        // A guard byte right behind the nine that open_for_reading may fill.
        info[FILE_INFO_SIZE] = 0xEE;
        EXPECT_EQ(open_for_reading(handle, c.path, info), c.opens) << c.path;
        // A failed open must leave the handle negative, also when the case before it had opened a
        // file.
        EXPECT_EQ(handle >= 0, c.opens) << c.path;
        if (c.opens) {
            EXPECT_EQ(info[0], c.attrib);
            EXPECT_EQ(get_u32(info + 5), c.size);
            EXPECT_EQ(info[FILE_INFO_SIZE], 0xEE) << "a FileInfo is nine bytes";
        }
        close_service_file(handle);
    }
    // The dot file is shown under an alias; it opens by that name.
    std::vector<ListedEntry> all = list_all("C:\\");
    // The alias is looked up in the listing instead of being written out here, so the test does
    // not depend on how it is formed.
    auto hidden = std::find_if(all.begin(), all.end(),
                               [](const ListedEntry& e) { return e.attrib & ATTR_HIDDEN; });
    ASSERT_NE(hidden, all.end());
    u8 info[FILE_INFO_SIZE];
    EXPECT_TRUE(open_for_reading(handle, ("C:\\" + hidden->name).c_str(), info));
}

TEST_F(OneFile, ReadsAtOffsetsUpToTheEnd) {
    make_file("DATA.BIN", "0123456789");
    u8 info[FILE_INFO_SIZE];
    ASSERT_TRUE(open_for_reading(handle, "C:\\DATA.BIN", info));
    // A read that runs over the end gives what is there: at offset 8 of ten bytes, 100 asked for
    // gives 2. At the end or beyond it gives 0.
    const struct {
        u32 offset;
        u16 count;
        const char* bytes;
    } cases[] = {{0, 4, "0123"}, {6, 4, "6789"}, {8, 100, "89"}, {10, 4, ""}, {5000, 4, ""}};
    for (const auto& c : cases) {
        u8 buffer[128] = {};
        u16 n = read_at(handle, c.offset, buffer, c.count);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), n), c.bytes) << c.offset;
    }
    close_service_file(handle);
    u8 buffer[4];
    // After closing, the handle must no longer reach the file: reads give 0 bytes and seeking
    // fails.
    EXPECT_EQ(read_at(handle, 0, buffer, 4), 0) << "no file open";
    EXPECT_FALSE(seek_service_file(handle, 0));
}

// A free-space source for staging a nearly full disk.
std::uint64_t staged_free = 0;
// It has the signature fs_ops expects, which leaves no room for a chosen value, so the tests set
// staged_free beforehand.
bool staged_free_space(const char*, std::uint64_t* bytes) {
    *bytes = staged_free;
    return true;
}

TEST_F(OneFile, WritingGivesTheFileTheStartOffsetAsItsLength) {
    // A start offset resumes a partly copied file. An existing file is cut to it, 10,000 to 5,000;
    // an offset beyond the end, or above 0 with no file, gives 1 and neither changes nor creates
    // anything. With offset 0 a missing file is created empty.
    const struct {
        long long existing; // -1: no file
        u32 offset;
        u8 result;
        off_t length;
    } cases[] = {
        {10000, 0, 0, 0}, {10000, 5000, 0, 5000}, {10000, 12000, 1, 10000},
        {-1, 0, 0, 0},    {-1, 5000, 1, -1},      {0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        std::string name = "W" + std::to_string(&c - cases);
        if (c.existing >= 0) {
            make_file(name, std::string(std::size_t(c.existing), 'x'));
        }
        std::string dos = "C:\\" + name;
        EXPECT_EQ(open_for_writing(handle, dos.c_str(), c.offset, 20000), c.result) << name;
        EXPECT_EQ(handle >= 0, c.result == 0) << name;
        close_service_file(handle);
        EXPECT_EQ(host_size(name), c.length) << name;
    }
}

TEST_F(OneFile, KeepsTheBytesBeforeTheOffsetAndWritesAfterThem) {
    make_file("R.TXT", "abcdefghij");
    // The total of 10 does not set the size of the file: four bytes are kept, three are written,
    // and it ends at 7.
    ASSERT_EQ(open_for_writing(handle, "C:\\R.TXT", 4, 10), 0);
    const u8 tail[] = {'W', 'X', 'Y'};
    EXPECT_EQ(write_at(handle, 4, tail, 3), 3);
    close_service_file(handle);
    u8 info[FILE_INFO_SIZE];
    ASSERT_TRUE(open_for_reading(handle, "C:\\R.TXT", info));
    u8 buffer[16];
    u16 n = read_at(handle, 0, buffer, sizeof buffer);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), n), "abcdWXY");
}

TEST_F(OneFile, ReadOnlyDestinationIsRewritten) {
    make_file("RO.TXT", "old contents");
    chmod(host("RO.TXT").c_str(), 0444);
    EXPECT_EQ(open_for_writing(handle, "C:\\RO.TXT", 0, 0), 0);
    close_service_file(handle);
    EXPECT_EQ(host_size("RO.TXT"), 0);
    // The rewritten file is also no longer read-only, so a copy has to set that attribute again if
    // it wants it.
    EXPECT_EQ(list_all("C:\\")[0].attrib & ATTR_READONLY, 0);
}

TEST_F(OneFile, RefusedSpaceCheckLeavesTheFileAtTheStartOffset) {
    fs_ops().free_space = staged_free_space;
    staged_free = 1000;
    make_file("OLD.BIN", std::string(10000, 'o'));
    // What has to fit is the total less the offset. 5000 - 3000 is 2000, above the 1000 free, and
    // gives 2; 3000 - 2000 is exactly 1000 and passes. A refusal still creates or cuts the file,
    // so the third case starts from the 3,000 bytes the second left behind.
    const struct {
        const char* path;
        u32 offset;
        u32 total;
        u8 result;
        const char* name;
        off_t length;
    } cases[] = {
        {"C:\\NEW.BIN", 0, 5000, 2, "NEW.BIN", 0},
        {"C:\\OLD.BIN", 3000, 5000, 2, "OLD.BIN", 3000},
        {"C:\\OLD.BIN", 2000, 3000, 0, "OLD.BIN", 2000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(open_for_writing(handle, c.path, c.offset, c.total), c.result)
            << c.path << c.offset;
        EXPECT_EQ(handle >= 0, c.result == 0);
        close_service_file(handle);
        EXPECT_EQ(host_size(c.name), c.length) << c.path << c.offset;
    }
}

// The file reads as "not found" to the other side, so the copy that
// creates it has never compared it and must not cut it to nothing.
TEST_F(OneFile, UnreadableFileIsNotTruncated) {
    make_file("SECRET.TXT", "keep me");
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    // The file is to be writable but not readable for whoever opens it. Root can read it
    // regardless of mode, so as root the test switches to another user below, who needs the write
    // bit for others; otherwise the owner's bit is enough.
    ASSERT_EQ(chmod(host("SECRET.TXT").c_str(), geteuid() == 0 ? 0222 : 0200), 0);
    // The statement runs in a child process, so giving up root there does not affect the tests
    // after it. The group goes first, because without root it could no longer be changed. Exit
    // code 99 means the switch failed, 98 that the file could be read after all, and otherwise the
    // code is the result of open_for_writing, expected to be 1.
    EXPECT_EXIT(
        {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
                std::_Exit(99);
            }
            u8 info[FILE_INFO_SIZE];
            if (open_for_reading(handle, "C:\\SECRET.TXT", info)) {
                std::_Exit(98);
            }
            std::_Exit(open_for_writing(handle, "C:\\SECRET.TXT", 0, 10));
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(host_size("SECRET.TXT"), 7);
}

TEST_F(OneFile, FreeBytesSaturateAtThirtyTwoBits) {
    // The report has 32 bits. Cutting off the upper ones would turn 0x100000000 into 0, a full
    // disk, so larger values are held at 0xFFFFFFFF.
    const struct {
        std::uint64_t available;
        u32 reported;
    } cases[] = {
        {123456, 123456},
        {0xFFFFFFFFull, 0xFFFFFFFFu},
        {0x100000000ull, 0xFFFFFFFFu},
        {6000000000000ull, 0xFFFFFFFFu},
    };
    fs_ops().free_space = staged_free_space;
    for (const auto& c : cases) {
        staged_free = c.available;
        EXPECT_EQ(free_bytes("C:\\"), c.reported) << c.available;
        // The path itself need not exist; the answer is that of its drive.
        EXPECT_EQ(free_bytes("C:\\NOT\\THERE.TXT"), c.reported) << c.available;
    }
    // A query that fails reports the maximum and not 0, which would read as a full disk.
    fs_ops().free_space = [](const char*, std::uint64_t*) { return false; };
    EXPECT_EQ(free_bytes("C:\\"), 0xFFFFFFFFu);
    fs_ops().free_space = staged_free_space;
    EXPECT_EQ(free_bytes("Q:\\"), 0xFFFFFFFFu) << "a drive that is not there";
}

TEST_F(OneFile, TimeAndReadOnlyAreApplied) {
    make_file("T.TXT", "t");
    // DOS packs the year since 1980, month and day into 7, 4 and 5 bits, so this is 3 February
    // 2001. The time below has seconds in steps of two: its last 3 means 6, giving 04:05:06.
    const u16 date = u16(((2001 - 1980) << 9) | (2 << 5) | 3);
    const u16 time = u16((4 << 11) | (5 << 5) | 3);
    // Only the read-only attribute is taken over. Hidden and system are dropped, and archive is
    // listed even when it was not asked for. Read-only cases alternate with writable ones, so the
    // call also has to work on a file it has just made read-only.
    const struct {
        u8 attrib;
        u8 listed;
        bool owner_writes;
    } cases[] = {
        {ATTR_READONLY | ATTR_ARCHIVE, ATTR_READONLY | ATTR_ARCHIVE, false},
        {ATTR_HIDDEN | ATTR_SYSTEM, ATTR_ARCHIVE, true},
        {ATTR_READONLY | ATTR_HIDDEN, ATTR_READONLY | ATTR_ARCHIVE, false},
        {0, ATTR_ARCHIVE, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(set_time_and_attributes("C:\\T.TXT", time, date, c.attrib), 0);
        std::vector<ListedEntry> all = list_all("C:\\");
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0].attrib, c.listed) << int(c.attrib);
        EXPECT_EQ(all[0].date, date);
        EXPECT_EQ(all[0].time, time);
        struct stat st;
        ASSERT_EQ(stat(host("T.TXT").c_str(), &st), 0);
        EXPECT_EQ((st.st_mode & S_IWUSR) != 0, c.owner_writes) << int(c.attrib);
        // Read-only takes the write bit from the owner, the group and others alike. For a writable
        // file the mask is 0 and this line checks nothing.
        EXPECT_EQ(st.st_mode & (c.owner_writes ? 0 : 0222), 0u);
    }
    // A file that is not there gives 2.
    EXPECT_EQ(set_time_and_attributes("C:\\GONE.TXT", time, date, 0), 2);
}

TEST_F(OneFile, MakeDirectorySucceedsWhenADirectoryIsThere) {
    make_dir("OLD");
    make_file("FILE");
    // The order matters, as the last case needs the NEW made by the first. An existing directory
    // counts as success, a file of that name does not, and a missing parent is not created along
    // the way.
    const struct {
        const char* path;
        u8 result;
    } cases[] = {
        {"C:\\NEW", 0},          {"C:\\OLD", 0},        {"C:\\FILE", 1},
        {"C:\\MISSING\\NEW", 1}, {"C:\\NEW\\INNER", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(make_directory(c.path), c.result) << c.path;
    }
    struct stat st;
    EXPECT_EQ(stat(host("NEW/INNER").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

} // namespace
