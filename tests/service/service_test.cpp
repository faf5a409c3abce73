/*
 * Sends file requests straight to serve_request and checks the reply, the state of the slot and
 * the files on the host directory behind drive C:. Most tests walk a table of cases, and a case
 * may start from what the one before left open or on disk. In a slot, mode 0 means nothing is
 * open, 1 a file open for reading and 2 a file created for writing. A written file goes through
 * create, write and close, and the time and attributes given at the create take effect only at a
 * complete close.
 */
#include "service_fixture.h"

#include "files/files_state.h"
#include "files/fs.h"
#include "link/link_state.h"
#include "platform/clock.h"
#include "platform/platform_state.h"
#include "support/progress_line.h"
#include "support/test_payload.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>

namespace {

// Hours sit above bit 11, minutes above bit 5, and seconds count in twos: 13:45:30 is 26624 + 1440
// + 15 = 0x6DAF. An odd second is rounded down.
constexpr u16 dos_time(unsigned h, unsigned m, unsigned s) {
    return u16(h << 11 | m << 5 | s / 2);
}
// Years count from 1980, so 14 July 1994 is 14 << 9 | 7 << 5 | 14 = 0x1CEE. An earlier year would
// wrap.
constexpr u16 dos_date(unsigned y, unsigned m, unsigned d) {
    return u16((y - 1980) << 9 | m << 5 | d);
}

} // namespace

using ServiceList = ServiceTest;

TEST_F(ServiceList, PagesOfAFullListingContinueAtNextIndex) {
    std::set<std::string> made;
    for (int i = 0; i < 500; ++i) {
        char name[13];
        std::snprintf(name, sizeof name, "FILE%04d.DAT", i);
        make_file(name, "");
        made.insert(name);
    }
    // A multiset keeps a name that two pages both return, so the size check below catches repeats
    // as well as gaps.
    std::multiset<std::string> seen;
    u16 start = 0;
    // Counted also to end the loop should the next index never come back as 0.
    int pages = 0;
    do {
        i16 n = list("C:\\", start, 0);
        // Even a page without records has the two bytes of the next index.
        ASSERT_GE(n, 2);
        ASSERT_LE(n, 4096);
        u16 next = get_u16(test_payload);
        auto names = listed_names(n);
        if (next != 0) {
            // Full: the next record, as long as all of these, would not fit.
            EXPECT_GT(n + 22, 4096);
            EXPECT_EQ(next, start + names.size());
        }
        seen.insert(names.begin(), names.end());
        start = next;
        ++pages;
    } while (start != 0 && pages < 10);
    // With 22 bytes a record, 186 fit behind the two-byte index (2 + 186 * 22 = 4094), so 500
    // files take pages of 186, 186 and 128.
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(seen.size(), made.size());
    EXPECT_TRUE(std::equal(made.begin(), made.end(), seen.begin(), seen.end()));
}

TEST_F(ServiceList, LimitOneGivesOneRecordAndTheFollowingIndex) {
    for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) {
        make_file(name, "x");
    }
    // A limit of 1 stops each page after one record, yet the third answers 0 and not 3, because no
    // record follows it.
    const struct {
        u16 start;
        u16 next;
    } cases[] = {{0, 1}, {1, 2}, {2, 0}};
    // The names are collected in a set because the order in which the directory yields them is not
    // part of the check.
    std::set<std::string> seen;
    for (const auto& c : cases) {
        i16 n = list("C:\\", c.start, 1);
        auto names = listed_names(n);
        ASSERT_EQ(names.size(), 1u) << c.start;
        EXPECT_EQ(get_u16(test_payload), c.next) << c.start;
        seen.insert(names[0]);
    }
    EXPECT_EQ(seen, (std::set<std::string>{"A.TXT", "B.TXT", "C.TXT"}));
}

TEST_F(ServiceList, EmptyPathListsTheDrivesWhateverStartAndLimit) {
    make_dir("e");
    // A directory inside drive C: serves as a second drive, so the list has more than one entry.
    ASSERT_TRUE(dos_set_drive('E', host("e").c_str()));
    const struct {
        u16 start;
        u8 limit;
    } cases[] = {{0, 0}, {0, 1}, {5, 1}, {65535, 255}};
    for (const auto& c : cases) {
        i16 n = list("", c.start, c.limit);
        EXPECT_EQ(get_u16(test_payload), 0) << c.start;
        EXPECT_EQ(listed_names(n), (std::vector<std::string>{"C:\\", "E:\\"})) << c.start;
        // Byte 2 is the first record's attribute byte, right behind the next index.
        EXPECT_EQ(test_payload[2], ATTR_DIRECTORY);
    }
}

TEST_F(ServiceList, EmptyDirectoryIsCompleteAndMissingOneFails) {
    make_dir("EMPTY");
    // A length of 2 is the next index alone. An empty directory is a good answer, while a missing
    // one is an error, so a caller can tell them apart.
    EXPECT_EQ(list("C:\\EMPTY", 0, 0), 2);
    EXPECT_EQ(get_u16(test_payload), 0);
    EXPECT_EQ(list("C:\\NONE", 0, 0), -ERR_FAILED);
}

using ServiceRead = ServiceTest;

TEST_F(ServiceRead, OpenFindsFilesButNotDirectories) {
    make_file("DATA.BIN", pattern_bytes(1234));
    make_dir("SUB");
    EXPECT_EQ(open_file("C:\\SUB"), -ERR_FAILED);
    EXPECT_EQ(peer_file().mode, 0);
    EXPECT_EQ(open_file("C:\\MISSING.TXT"), -ERR_FAILED);
    ASSERT_EQ(open_file("C:\\DATA.BIN"), 9);
    // The nine reply bytes are attributes at 0, time at 1, date at 3 and size at 5.
    EXPECT_EQ(get_u32(test_payload + 5), 1234u);
    EXPECT_EQ(peer_file().mode, 1);
    EXPECT_EQ(peer_file().size, 1234u);
}

TEST_F(ServiceRead, BlocksAreCappedShortAtTheEndAndEmptyPastIt) {
    std::string data = pattern_bytes(10000);
    make_file("DATA.BIN", data);
    ASSERT_EQ(open_file("C:\\DATA.BIN"), 9);
    // A block is capped at 4096 bytes, and from 8000 only 2000 are left of 10000. The last offset
    // would wrap round to 9 if the count of 10 were added in 32 bits, and so look like a range
    // inside the file; it must read nothing.
    const struct {
        u32 offset;
        u16 count;
        u16 got;
    } cases[] = {{0, 10000, 4096}, {8000, 4096, 2000}, {9999, 2, 1},       {10000, 10, 0},
                 {20000, 10, 0},   {100, 0, 0},        {0xFFFFFFFF, 10, 0}};
    for (const auto& c : cases) {
        // The reply repeats the offset in its first four bytes, so a read past the end gives 4 and
        // not an error.
        ASSERT_EQ(read_block(c.offset, c.count), 4 + c.got) << c.offset;
        EXPECT_EQ(get_u32(test_payload), c.offset);
        // substr throws for a start beyond the string, so offsets past the end are brought back to
        // it.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(test_payload + 4), c.got),
                  data.substr(std::min<size_t>(c.offset, data.size()), c.got))
            << c.offset;
    }
}

TEST_F(ServiceRead, NothingOpenReadsNothing) {
    // With nothing open a read gives the same bare offset as a read at the end of a file; the
    // reply alone does not tell the two apart.
    EXPECT_EQ(read_block(0, 100), 4);
    EXPECT_EQ(get_u32(test_payload), 0u);
}

TEST_F(ServiceRead, CrcOfARangeIsTheCrcOfItsBytesInOnePiece) {
    std::string data = pattern_bytes(70000);
    make_file("DATA.BIN", data);
    ASSERT_EQ(open_file("C:\\DATA.BIN"), 9);
    // Unlike a read, a CRC range is not cut short: 69000 + 1000 ends exactly at 70000 and passes,
    // one byte more fails. 0xFFFFF000 + 8192 would wrap to 4096 in 32 bits, which lies inside the
    // file, and must fail too. A count of 0 succeeds at any offset, even at 80000.
    const struct {
        u32 offset;
        u16 count;
        i16 result;
    } cases[] = {{0, 65535, 4},  {1000, 65535, 4},       {69000, 1000, 4}, {69000, 1001, -1},
                 {70000, 1, -1}, {0xFFFFF000, 8192, -1}, {123, 0, 4},      {80000, 0, 4}};
    for (const auto& c : cases) {
        u32 crc = 1;
        ASSERT_EQ(crc_range(c.offset, c.count, &crc), c.result) << c.offset << "+" << c.count;
        if (c.result == 4) {
            // For a count of 0 the service has to write the 0 itself: the request left its offset,
            // such as 123, in the very bytes the CRC is read from.
            EXPECT_EQ(crc, c.count ? crc_of(data, c.offset, c.count) : 0u) << c.offset;
        }
    }
}

TEST_F(ServiceRead, CrcIsTheStandardCrc32) {
    make_file("CHECK.TXT", "123456789");
    ASSERT_EQ(open_file("C:\\CHECK.TXT"), 9);
    u32 crc = 0;
    ASSERT_EQ(crc_range(0, 9, &crc), 4);
    // The published CRC-32 check value for these nine digits. crc_of relies on the program's own
    // crc32_update, so a comparison with it would not notice a wrong polynomial there.
    EXPECT_EQ(crc, 0xCBF43926u);
}

using ServiceWrite = ServiceTest;

TEST_F(ServiceWrite, CreateTruncatesAReadOnlyFile) {
    make_file("RO.TXT", pattern_bytes(5000));
    ASSERT_EQ(chmod(host("RO.TXT").c_str(), 0444), 0);
    // The create has to get past the read-only mode by itself; the test does not lift it first.
    ASSERT_EQ(create_file("C:\\RO.TXT", 0, 3), 0);
    EXPECT_EQ(peer_file().mode, 2);
    EXPECT_EQ(write_block(0, "abc"), 0);
    EXPECT_EQ(close_file(1), 0);
    EXPECT_EQ(file_bytes("RO.TXT"), "abc");
}

TEST_F(ServiceWrite, CreateAtAnOffsetSetsTheLengthToIt) {
    // Offset 0 empties or makes the file, and an offset up to the present length cuts it there.
    // GROW.BIN asks for 5000 of a 100-byte file and keeps its 100 bytes; MISSING.BIN asks to
    // resume a file that is not there, and none may be made.
    const struct {
        const char* name;
        long existing; // -1: no file
        u32 offset;
        i16 result;
        off_t length; // -1: no file afterwards
    } cases[] = {
        {"CUT.BIN", 10000, 5000, 0, 5000}, {"NEW.BIN", 10000, 0, 0, 0},
        {"GROW.BIN", 100, 5000, -1, 100},  {"SAME.BIN", 10000, 10000, 0, 10000},
        {"MISSING.BIN", -1, 10, -1, -1},   {"FRESH.BIN", -1, 0, 0, 0},
    };
    std::string data = pattern_bytes(10000);
    for (const auto& c : cases) {
        if (c.existing >= 0) {
            make_file(c.name, data.substr(0, size_t(c.existing)));
        }
        std::string path = std::string("C:\\") + c.name;
        EXPECT_EQ(create_file(path.c_str(), c.offset, 20000), c.result) << c.name;
        // Nothing is closed between cases, so a create finds the last case's file still in the
        // slot. A refused one must leave the slot empty, not holding that earlier file.
        EXPECT_EQ(peer_file().mode, c.result == 0 ? 2 : 0) << c.name;
        EXPECT_EQ(host_size(c.name), c.length) << c.name;
        if (c.length > 0 && c.existing > 0) {
            size_t kept = size_t(std::min<long>(c.existing, c.length));
            EXPECT_EQ(file_bytes(c.name).substr(0, kept), data.substr(0, kept)) << c.name;
        }
    }
}

// A resume goes on from what is there: an offset past the end would grow
// the file by bytes nobody sent, past any space check.
TEST_F(ServiceWrite, AResumeOffsetPastTheFilesEndIsRefused) {
    // The file has 8 bytes: offset 9 is one too far, 8 appends and 3 cuts. In the first case total
    // less offset is only 15 bytes, so a check of free space alone would let it through.
    const struct {
        u32 offset;
        u32 total;
        i16 result;
    } cases[] = {
        {0xFFFFFFF0u, 0xFFFFFFFFu, -ERR_FAILED}, {9, 16, -ERR_FAILED}, {8, 16, 0}, {3, 16, 0}};
    for (const auto& c : cases) {
        make_file("EIGHT.BIN", "12345678");
        EXPECT_EQ(create_file("C:\\EIGHT.BIN", c.offset, c.total), c.result) << c.offset;
        EXPECT_EQ(peer_file().mode, c.result == 0 ? 2 : 0) << c.offset;
        EXPECT_EQ(host_size("EIGHT.BIN"), c.result == 0 ? off_t(c.offset) : 8) << c.offset;
        // After a refused create nothing is open, and the close still answers 0.
        EXPECT_EQ(close_file(0), 0);
    }
}

TEST_F(ServiceWrite, WritesOnlyToAFileCreatedForWriting) {
    make_file("SRC.BIN", "source");
    EXPECT_EQ(write_block(0, "x"), -ERR_FAILED); // nothing open
    ASSERT_EQ(open_file("C:\\SRC.BIN"), 9);
    EXPECT_EQ(write_block(0, "x"), -ERR_FAILED); // open for reading
    // The parent directory is missing. This create also follows an open for reading, and the write
    // after it must reach neither file.
    EXPECT_EQ(create_file("C:\\NODIR\\OUT.BIN", 0, 1), -ERR_FAILED);
    EXPECT_EQ(write_block(0, "x"), -ERR_FAILED); // after a failed create
    EXPECT_EQ(file_bytes("SRC.BIN"), "source");

    ASSERT_EQ(create_file("C:\\OUT.BIN", 0, 10), 0);
    EXPECT_EQ(write_block(0, "hello"), 0);
    EXPECT_EQ(write_block(5, "world"), 0);
    // Each block goes to its own offset, not to the end: this one overwrites bytes 3 and 4 of what
    // is already written.
    EXPECT_EQ(write_block(3, "LO"), 0);
    EXPECT_EQ(close_file(1), 0);
    EXPECT_EQ(file_bytes("OUT.BIN"), "helLOworld");
}

TEST_F(ServiceWrite, AFileBeingWrittenIsCheckedOnlyWhileItIsTheFileAtItsPath) {
    // What another program on this computer may do to a file while the
    // other computer writes it, before that copy checks it by CRC.
    const struct {
        const char* what;
        std::function<void()> meddle;
        i16 result;
    } cases[] = {
        {"left alone", [] {}, 4},
        {"removed", [this] { unlink(host("OUT.BIN").c_str()); }, -ERR_FAILED},
        {"replaced",
         [this] {
             // The new file has the same name, length and bytes, so neither its size nor its CRC
             // gives it away; it is refused for not being the file that was created.
             make_file("NEW.BIN", "written");
             std::rename(host("NEW.BIN").c_str(), host("OUT.BIN").c_str());
         },
         -ERR_FAILED},
        {"extended past the announced size",
         [this] {
             // The file grows from 7 to 11 bytes. The first 7 still have the right CRC, but the
             // length is over the total given at the create.
             std::FILE* f = std::fopen(host("OUT.BIN").c_str(), "ab");
             std::fputs("more", f);
             std::fclose(f);
         },
         -ERR_FAILED},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(create_file("C:\\OUT.BIN", 0, 7), 0) << c.what;
        ASSERT_EQ(write_block(0, "written"), 0) << c.what;
        c.meddle();
        u32 crc = 0;
        EXPECT_EQ(crc_range(0, 7, &crc), c.result) << c.what;
        if (c.result == 4) {
            EXPECT_EQ(crc, crc_of("written", 0, 7));
        }
        // The next case creates OUT.BIN again at offset 0, which empties whatever this one left at
        // the path.
        EXPECT_EQ(close_file(0), 0);
    }
}

TEST_F(ServiceWrite, SpaceCheckRefusesAndLeavesTheStartOffset) {
    // Static, so that the lambda below can use it without a capture and each case can change the
    // answer.
    static std::uint64_t free_space;
    auto staged = [](const char*, std::uint64_t* bytes) {
        *bytes = free_space;
        return true;
    };
    fs_ops().free_space = staged;
    make_file("PART.BIN", pattern_bytes(10000));
    // What must be free is total less offset: for PART.BIN 10000 - 3000 = 7000, so 6999 is refused
    // and 7000 is enough. The file is cut to the offset in both cases, and a refused new file
    // stays behind with length 0.
    const struct {
        const char* path;
        u32 offset;
        u32 total;
        std::uint64_t free;
        i16 result;
        off_t length;
    } cases[] = {
        {"C:\\NEW.BIN", 0, 5000, 4999, -ERR_DISK_FULL, 0},
        {"C:\\NEW.BIN", 0, 5000, 5000, 0, 0},
        {"C:\\PART.BIN", 3000, 10000, 6999, -ERR_DISK_FULL, 3000},
        {"C:\\PART.BIN", 3000, 10000, 7000, 0, 3000},
    };
    for (const auto& c : cases) {
        free_space = c.free;
        EXPECT_EQ(create_file(c.path, c.offset, c.total), c.result) << c.path << " " << c.free;
        EXPECT_EQ(peer_file().mode, c.result == 0 ? 2 : 0);
        // Skips the three characters of "C:\" to get the name on the host.
        EXPECT_EQ(host_size(c.path + 3), c.length) << c.path;
    }
}

TEST_F(ServiceWrite, CompleteCloseAppliesTimeDateAndAttributes) {
    const u16 time = dos_time(13, 45, 30);
    const u16 date = dos_date(1994, 7, 14);
    const struct {
        u8 complete;
        bool applied;
    } cases[] = {{1, true}, {0, false}};
    for (const auto& c : cases) {
        // Time, date and attributes travel with the create, but the file may only show them after
        // a close with the flag set.
        ASSERT_EQ(create_file("C:\\DONE.TXT", 0, 4, true, time, date, ATTR_READONLY | ATTR_ARCHIVE),
                  0);
        ASSERT_EQ(write_block(0, "done"), 0);
        ASSERT_EQ(close_file(c.complete), 0);
        // The open reply is used to read back what the close left on the file.
        ASSERT_EQ(open_file("C:\\DONE.TXT"), 9);
        EXPECT_EQ(get_u16(test_payload + 1) == time && get_u16(test_payload + 3) == date, c.applied)
            << int(c.complete);
        EXPECT_EQ((test_payload[0] & ATTR_READONLY) != 0, c.applied);
        finish_service_files();
        // The complete case leaves the file read-only on the host; this makes it writable again
        // before the next one.
        chmod(host("DONE.TXT").c_str(), 0644);
    }
}

TEST_F(ServiceWrite, ClosingTellsWhichSideChanged) {
    make_file("SRC.BIN", "source");
    // Bit 1 stands for a file that was open for reading and bit 2 for one created for writing.
    // Neither is set before the close.
    const struct {
        bool create;
        u8 bits;
    } cases[] = {{false, 1}, {true, 2}};
    for (const auto& c : cases) {
        files_state().peer_changes = 0;
        ASSERT_EQ(c.create ? create_file("C:\\OUT.BIN", 0, 0) : open_file("C:\\SRC.BIN"),
                  c.create ? 0 : 9);
        EXPECT_EQ(files_state().peer_changes, 0);
        EXPECT_EQ(close_file(0), 0);
        EXPECT_EQ(files_state().peer_changes, c.bits);
        EXPECT_EQ(peer_file().mode, 0);
    }
    files_state().peer_changes = 0;
    // A close with nothing open succeeds but must not report a change on either side.
    EXPECT_EQ(close_file(1), 0); // nothing open
    EXPECT_EQ(files_state().peer_changes, 0);
}

using ServiceDirectories = ServiceTest;

TEST_F(ServiceDirectories, MkdirSucceedsWhenADirectoryIsThere) {
    make_dir("OLD");
    make_file("FILE.TXT", "x");
    // A directory already there counts as success, a file of that name does not. Only the last
    // part of a path is made, so a missing parent is an error.
    const struct {
        const char* path;
        i16 result;
    } cases[] = {{"C:\\OLD", 0},
                 {"C:\\NEW", 0},
                 {"C:\\FILE.TXT", -ERR_FAILED},
                 {"C:\\NONE\\SUB", -ERR_FAILED}};
    for (const auto& c : cases) {
        files_state().peer_changes = 0;
        EXPECT_EQ(serve_request(REQ_MKDIR, test_payload, with_path(0, c.path), true), c.result)
            << c.path;
        // The change is marked for refused requests too, not just for a directory that was made.
        EXPECT_EQ(files_state().peer_changes, 2) << c.path;
    }
    EXPECT_TRUE(std::filesystem::is_directory(host("NEW")));
}

TEST_F(ServiceDirectories, CurdirAnswersTheCurrentDirectory) {
    const char* cases[] = {"", "C:\\", "C:\\GAMES\\DOOM"};
    for (const char* shown : cases) {
        std::strcpy(files_state().current_directory, shown);
        // The reply includes the terminating zero, so an empty current directory still answers one
        // byte.
        ASSERT_EQ(serve_request(REQ_CURDIR, test_payload, 0, true), i16(std::strlen(shown) + 1));
        EXPECT_STREQ(reinterpret_cast<char*>(test_payload), shown);
    }
}

// This computer's own copy and the other computer's requests share the one
// service file; the other computer may use only a file it opened itself.
using ServiceSides = ServiceTest;

// The other computer's requests reach only a file they opened: with none
// of theirs open they read nothing and write nothing, whatever this
// computer has open, and this computer's file goes on as it was.
TEST_F(ServiceSides, TheOtherComputerCannotUseAFileThisComputerOpened) {
    std::string mine = pattern_bytes(3000);
    make_file("MINE.BIN", mine);
    ASSERT_EQ(open_file("C:\\MINE.BIN", false), 9);
    u32 crc = 0;
    EXPECT_EQ(read_block(0, 100, true), 4) << "no file of its own: the offset alone";
    EXPECT_EQ(crc_range(0, 100, &crc, true), -ERR_FAILED);
    ASSERT_EQ(read_block(0, 100, false), 104);
    ASSERT_EQ(crc_range(0, 3000, &crc, false), 4);
    EXPECT_EQ(crc, crc_of(mine, 0, 3000));

    const u16 time = dos_time(8, 0, 0);
    const u16 date = dos_date(2001, 2, 3);
    ASSERT_EQ(create_file("C:\\OUT.BIN", 0, 4, false, time, date), 0);
    EXPECT_EQ(write_block(0, "peer", true), -ERR_FAILED);
    // The other side has nothing open, so its close answers 0 and must not finish this computer's
    // file, even with the complete flag.
    EXPECT_EQ(close_file(1, true), 0);
    EXPECT_EQ(own_file().mode, 2); // still this computer's, and not complete
    EXPECT_EQ(host_size("OUT.BIN"), 0);
    ASSERT_EQ(write_block(0, "mine", false), 0);
    ASSERT_EQ(close_file(1, false), 0);
    EXPECT_EQ(file_bytes("OUT.BIN"), "mine");
    ASSERT_EQ(open_file("C:\\OUT.BIN", true), 9);
    // The time given at the create shows that this computer's own close, and not the other side's,
    // completed the file.
    EXPECT_EQ(get_u16(test_payload + 1), time);
    EXPECT_EQ(get_u16(test_payload + 3), date);
}

TEST_F(ServiceSides, EachSideUsesOnlyAFileItOpened) {
    const struct {
        bool opener;
        bool user;
    } cases[] = {{true, true}, {false, false}, {true, false}, {false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.opener) + " " + std::to_string(c.user));
        const bool own = c.opener == c.user;
        ASSERT_EQ(create_file("C:\\OUT.BIN", 0, 2, c.opener), 0);
        EXPECT_EQ(write_block(0, "ok", c.user), own ? 0 : -ERR_FAILED);
        // The close answers 0 for either side, so only the bytes and the mode checked below tell
        // whether it reached the file.
        EXPECT_EQ(close_file(1, c.user), 0);
        EXPECT_EQ(file_bytes("OUT.BIN"), own ? "ok" : "");
        EXPECT_EQ(files_state().service_files[c.opener ? SLOT_PEER : SLOT_OWN].mode, own ? 0 : 2);
        // Where opener and user differ the file is still open here, and it would otherwise stay in
        // its slot through the next cases.
        finish_service_files();
    }
}

// A connection that ends closes the other computer's file, which no
// request of its can reach any more; this computer's own file goes on.
TEST_F(ServiceSides, TheEndOfTheConnectionClosesTheOtherComputersFileOnly) {
    const std::string mine = pattern_bytes(3000);
    make_file("MINE.BIN", mine);
    make_file("THEIRS.BIN", "theirs");
    // SetUp has just reset the link state, so the service is started before link_lost is called
    // through it.
    start_file_service();
    ASSERT_EQ(open_file("C:\\MINE.BIN", false), 9);
    ASSERT_EQ(open_file("C:\\THEIRS.BIN", true), 9);
    link_state().peer_service.link_lost();
    EXPECT_EQ(peer_file().mode, 0);
    EXPECT_EQ(peer_file().handle, -1);
    EXPECT_EQ(read_block(0, 100, true), 4) << "nothing of its own open";
    // This computer's file must still give its full content, not merely keep its slot.
    ASSERT_EQ(read_block(0, 3000, false), 4 + 3000);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(test_payload + 4), 3000), mine);
}

// The other computer's copy shows in the progress line while this computer
// runs none of its own or waits in one, and never counts into it.
TEST_F(ServiceSides, ServedProgressShowsTheOtherComputersCopyOnly) {
    make_file("SERVED.BIN", pattern_bytes(100));
    platform_state().front_hooks.copy_progressed = progress_into_status_line;
    // The other computer's read shows when no copy runs here, or when one runs with
    // refuse_requests at 0. It stays hidden when both flags are set, and this computer's own reads
    // through the service never show.
    const struct {
        u8 copying;
        u8 refusing;
        bool peer;
        bool shown;
    } cases[] = {{0, 0, true, true}, {1, 0, true, true}, {1, 1, true, false}, {0, 0, false, false}};
    for (const auto& c : cases) {
        ASSERT_EQ(open_file("C:\\SERVED.BIN", c.peer), 9);
        files_state().copying = c.copying;
        files_state().refuse_requests = c.refusing;
        // Values other than 0, so that counting the 100 bytes read below would show, for example
        // as 1100.
        files_state().bytes_counted = 1000;
        files_state().counted_position = 10;
        // Cleared so that a line left by the case before is not taken for this one's.
        shown_progress().text[0] = 0;
        ASSERT_EQ(read_block(0, 100, c.peer), 104);
        std::string line = shown_progress().text;
        // rfind with position 0 matches only at the start of the line.
        EXPECT_EQ(line.rfind("The other computer is copying SERVED.BIN:", 0) == 0, c.shown) << line;
        EXPECT_EQ(line.empty(), !c.shown) << line;
        EXPECT_EQ(files_state().bytes_counted, 1000u);
        EXPECT_EQ(files_state().counted_position, 10u);
    }
    // The hook sits in platform_state, which the fixture's own SetUp does not reset, so it is
    // taken out here.
    platform_state().front_hooks = FrontHooks{};
}

using ServiceMalformed = ServiceTest;

TEST_F(ServiceMalformed, ShortRequestsFailAndChangeNothing) {
    make_file("KEEP.BIN", pattern_bytes(100));
    ASSERT_EQ(open_file("C:\\KEEP.BIN"), 9);
    // Each length but the last stops short of what the type needs: a listing has 3 bytes before
    // its path, a read or CRC takes 6, and a create of 13 has no path at all. The last is one byte
    // over the largest payload.
    const struct {
        u8 type;
        u16 length;
    } cases[] = {{REQ_LIST, 0},
                 {REQ_LIST, 2},
                 {REQ_READ, 0},
                 {REQ_READ, 5},
                 {REQ_CRC, 5},
                 {REQ_CREATE, 13},
                 {REQ_LIST, MAX_PAYLOAD + 1}};
    for (const auto& c : cases) {
        // Beyond the short payload lies what would make a good request.
        put_u32(test_payload, 0);
        put_u32(test_payload + 4, 10);
        std::strcpy(reinterpret_cast<char*>(test_payload + 13), "C:\\KEEP.BIN");
        EXPECT_EQ(serve_request(c.type, test_payload, c.length, true), -ERR_FAILED)
            << int(c.type) << " " << c.length;
        // A create that went through would have replaced the file open for reading, and emptied
        // KEEP.BIN on disk.
        EXPECT_EQ(peer_file().mode, 1);
    }
    EXPECT_EQ(host_size("KEEP.BIN"), 100);

    ASSERT_EQ(create_file("C:\\OUT.BIN", 0, 10), 0);
    put_u32(test_payload, 0);
    EXPECT_EQ(serve_request(REQ_WRITE, test_payload, 3, true), -ERR_FAILED);
    // Four bytes are an offset with no data, which is a valid write of nothing; three do not even
    // hold the offset.
    EXPECT_EQ(serve_request(REQ_WRITE, test_payload, 4, true), 0);
    EXPECT_EQ(peer_file().mode, 2);
}

// A close without its flag byte still ends the file, as an incomplete one:
// left open, the file would take the other computer's writes no longer
// expected.
TEST_F(ServiceMalformed, ACloseWithoutItsFlagClosesTheFileIncomplete) {
    const u16 time = dos_time(9, 30, 0);
    const u16 date = dos_date(1991, 3, 5);
    ASSERT_EQ(create_file("C:\\OUT.BIN", 0, 4, true, time, date), 0);
    ASSERT_EQ(write_block(0, "half"), 0);
    test_payload[0] = 1; // beyond the payload: not the flag
    EXPECT_EQ(serve_request(REQ_CLOSE, test_payload, 0, true), 0);
    EXPECT_EQ(peer_file().mode, 0);
    EXPECT_EQ(peer_file().handle, -1);
    // Marked as for a created file, though the close came without its flag.
    EXPECT_EQ(files_state().peer_changes, 2);
    EXPECT_EQ(write_block(0, "more"), -ERR_FAILED);
    ASSERT_EQ(open_file("C:\\OUT.BIN"), 9);
    EXPECT_FALSE(get_u16(test_payload + 1) == time && get_u16(test_payload + 3) == date)
        << "closed incomplete, without the time it was sent with";
    EXPECT_EQ(file_bytes("OUT.BIN"), "half");
}

TEST_F(ServiceMalformed, UnknownTypesFail) {
    for (u8 type : {0, 1, 7, 17, 0x20, 0x88, 0xFF}) {
        EXPECT_EQ(serve_request(type, test_payload, 0, true), -ERR_FAILED) << int(type);
    }
}

TEST_F(ServiceMalformed, EveryRequestMarksTheExchange) {
    auto saved = platform_state().clock_source;
    // A clock that stands still, so that no tick passes between the request and the comparison.
    platform_state().clock_source = [] { return std::uint64_t(55 * 4321); };
    // A read of length 0 is too short and 99 is no known type: requests that fail mark the
    // exchange as well.
    for (u8 type : {u8(REQ_CURDIR), u8(REQ_READ), u8(99)}) {
        // Set off from the present, so that a request which leaves the mark alone is noticed.
        link_state().last_exchange_at = Ticks(ticks_now() + 1000);
        serve_request(type, test_payload, 0, true);
        EXPECT_EQ(link_state().last_exchange_at, ticks_now()) << int(type);
    }
    platform_state().clock_source = saved;
}
