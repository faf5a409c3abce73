// What an other computer that does not keep to the protocol's bounds, or
// that may only read, can and cannot do here.
#include "service_fixture.h"

#include "files/files_state.h"
#include "files/fs.h"
#include "link/extension.h"
#include "link/frames.h"
#include "link/link_state.h"
#include "link/protocol.h"
#include "platform/platform_state.h"
#include "support/test_payload.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

using HostilePeer = ServiceTest;

std::string repeated(char c, std::size_t n) {
    return std::string(n, c);
}

// A longer path would be cut to another name: it is refused whole.
TEST_F(HostilePeer, PathsLongerThanADosPathAreRefused) {
    const std::string dir = repeated('D', 200);
    make_dir(dir);
    const struct {
        std::size_t name_length;
        i16 result;
    } cases[] = {{55, 0}, {56, -ERR_FAILED}, {60, -ERR_FAILED}, {1000, -ERR_FAILED}};
    for (const auto& c : cases) {
        const std::string name = repeated('N', c.name_length);
        const std::string path = "C:\\" + dir + "\\" + name;
        EXPECT_EQ(serve_request(REQ_MKDIR, test_payload, with_path(0, path.c_str()), true),
                  c.result)
            << path.size();
        if (c.result == 0) {
            ASSERT_EQ(rmdir(host(dir + "/" + name).c_str()), 0);
        }
        EXPECT_EQ(create_file(path.c_str(), 0, 0), c.result) << path.size();
        finish_service_files();
        EXPECT_EQ(open_file(path.c_str()), c.result == 0 ? 9 : -ERR_FAILED) << path.size();
        finish_service_files();
    }
    std::vector<std::string> made;
    for (const auto& e : std::filesystem::directory_iterator(host(dir))) {
        made.push_back(e.path().filename().string());
    }
    EXPECT_EQ(made, std::vector<std::string>{repeated('N', 55)}) << "nothing cut short was made";
}

TEST_F(HostilePeer, AWriteMayNotEndPastTheLargestDosSize) {
    ASSERT_EQ(create_file("C:\\FAR.BIN", 0, 10), 0);
    // The writes would end at 2^32, 2^32 and 2^32 + 4. A sum in 32 bits would wrap to 0, 0 and 4
    // and look like a small file.
    const struct {
        u32 offset;
        std::size_t bytes;
    } cases[] = {{0xFFFFFFFFu, 1}, {0xFFFFF000u, 4096}, {0xFFFFFFFAu, 10}};
    for (const auto& c : cases) {
        EXPECT_EQ(write_block(c.offset, std::string(c.bytes, 'x')), -ERR_FAILED) << c.offset;
        EXPECT_EQ(host_size("FAR.BIN"), 0) << c.offset;
    }
    // The refused writes left the file open, so a proper one still goes through.
    EXPECT_EQ(write_block(0, "0123456789"), 0);
    EXPECT_EQ(host_size("FAR.BIN"), 10);
}

// REQ_CREATE checked the space for the size it announced; what is written
// past it is checked as it comes.
TEST_F(HostilePeer, WritesPastTheAnnouncedSizeNeedFreeSpaceToo) {
    static std::uint64_t free_space;
    fs_ops().free_space = [](const char*, std::uint64_t* bytes) {
        *bytes = free_space;
        return true;
    };
    free_space = 100;
    ASSERT_EQ(create_file("C:\\GROW.BIN", 0, 10), 0);
    EXPECT_EQ(write_block(0, repeated('a', 10)), 0);
    EXPECT_EQ(write_block(10, repeated('b', 200)), -ERR_DISK_FULL);
    EXPECT_EQ(host_size("GROW.BIN"), 10);
    EXPECT_EQ(write_block(10, repeated('b', 100)), 0);
    EXPECT_EQ(host_size("GROW.BIN"), 110);
    free_space = 0;
    EXPECT_EQ(write_block(50, repeated('c', 60)), 0) << "within what was checked";
    EXPECT_EQ(write_block(110, "d"), -ERR_DISK_FULL);
    EXPECT_EQ(host_size("GROW.BIN"), 110);
}

// On a read-only drive the other computer reads, lists and compares, and
// every request that would change something fails with nothing changed.
TEST_F(HostilePeer, AReadOnlyDriveIsNeverChangedByTheOtherComputer) {
    make_file("KEEP.TXT", "kept");
    make_dir("SUB");
    const timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, host("KEEP.TXT").c_str(), old_times, 0), 0);
    dos_set_read_only(2, true);

    EXPECT_EQ(create_file("C:\\KEEP.TXT", 0, 4), -ERR_FAILED);
    EXPECT_EQ(create_file("C:\\KEEP.TXT", 2, 4), -ERR_FAILED);
    EXPECT_EQ(create_file("C:\\NEW.TXT", 0, 4), -ERR_FAILED);
    EXPECT_EQ(write_block(0, "evil"), -ERR_FAILED);
    files_state().peer_changes = 0;
    EXPECT_EQ(serve_request(REQ_MKDIR, test_payload, with_path(0, "C:\\SUB\\NEW"), true),
              -ERR_FAILED);
    EXPECT_EQ(files_state().peer_changes, 0);

    EXPECT_GE(list("C:\\", 0, 0), 2);
    ASSERT_EQ(open_file("C:\\KEEP.TXT"), 9);
    EXPECT_EQ(read_block(0, 10), 8);
    EXPECT_EQ(close_file(1), 0);

    EXPECT_EQ(file_bytes("KEEP.TXT"), "kept");
    struct stat st;
    ASSERT_EQ(stat(host("KEEP.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1000000000);
    EXPECT_EQ(host_size("NEW.TXT"), -1);
    EXPECT_EQ(host_size("SUB/NEW"), -1);

    // This computer's own copies still write there.
    EXPECT_EQ(create_file("C:\\OWN.TXT", 0, 3, false), 0);
    EXPECT_EQ(write_block(0, "own", false), 0);
    EXPECT_EQ(close_file(1, false), 0);
    EXPECT_EQ(file_bytes("OWN.TXT"), "own");
}

// A file opened for writing before its drive became read-only takes no
// more of the other computer's writes.
TEST_F(HostilePeer, AFileItOpenedTakesNoWriteOnceItsDriveIsReadOnly) {
    ASSERT_EQ(create_file("C:\\OPEN.TXT", 0, 8), 0);
    ASSERT_EQ(write_block(0, "kept"), 0);
    dos_set_read_only(2, true);
    EXPECT_EQ(write_block(4, "evil"), -ERR_FAILED);
    // This computer's own copy, taking the file up where it stands, still
    // writes.
    ASSERT_EQ(create_file("C:\\OPEN.TXT", 4, 8, false), 0);
    EXPECT_EQ(write_block(4, "mine", false), 0);
    finish_service_files();
    EXPECT_EQ(file_bytes("OPEN.TXT"), "keptmine");
}

TEST_F(HostilePeer, AFileItWroteGetsNoTimeOnceItsDriveIsReadOnly) {
    // 13:00:00 is 13 shifted over the bits of minutes and halved seconds; the 14 in the year's
    // bits is 1994, counted from 1980.
    const u16 time = u16(13 << 11);
    const u16 date = u16((14 << 9) | (7 << 5) | 14);
    ASSERT_EQ(create_file("C:\\LATE.TXT", 0, 4, true, time, date, ATTR_READONLY), 0);
    ASSERT_EQ(write_block(0, "late"), 0);
    struct stat before;
    ASSERT_EQ(stat(host("LATE.TXT").c_str(), &before), 0);
    // The drive turns read-only after the write, so the close is the step that must notice it, and
    // neither the time nor ATTR_READONLY may reach the file.
    dos_set_read_only(2, true);
    EXPECT_EQ(close_file(1), -ERR_FAILED);
    struct stat after;
    ASSERT_EQ(stat(host("LATE.TXT").c_str(), &after), 0);
    EXPECT_EQ(after.st_mtime, before.st_mtime);
    EXPECT_EQ(after.st_mode, before.st_mode);
}

// Names beginning with a dot are this computer's hidden files (keys,
// shell settings): out of either computer's reach, by name, by alias,
// below them and through a link, until the drive is set to show them.
TEST_F(HostilePeer, HiddenFilesAreOutOfReachUntilTheDriveShowsThem) {
    make_file(".bashrc", "shell");
    make_dir(".ssh");
    make_file(".ssh/id_rsa", "secret");
    make_file("NOTES.TXT", "notes");
    ASSERT_EQ(symlink(".ssh", host("KEYS").c_str()), 0);
    ASSERT_EQ(symlink(".bashrc", host("RC").c_str()), 0);
    // The alias .bashrc is shown by while hidden files are shown.
    dos_set_hidden_shown(2, true);
    const std::vector<std::string> every_name = names_in("C:\\");
    ASSERT_EQ(every_name.size(), 5u);
    std::string alias;
    for (const std::string& name : every_name) {
        alias = name.rfind("BAS~", 0) == 0 ? name : alias;
    }
    ASSERT_FALSE(alias.empty());
    const std::string by_alias = "C:\\" + alias;
    const char* const opened[] = {"C:\\.bashrc", by_alias.c_str(), "C:\\.ssh\\id_rsa",
                                  "C:\\KEYS\\id_rsa", "C:\\RC"};
    const char* const created[] = {"C:\\.bashrc", "C:\\.profile", "C:\\.ssh\\authorized_keys",
                                   "C:\\KEYS\\authorized_keys"};
    const char* const made_directories[] = {"C:\\.config", "C:\\.ssh\\new", "C:\\KEYS\\new"};
    const char* const listed[] = {"C:\\.ssh", "C:\\KEYS"};

    for (bool shown : {false, true}) {
        dos_set_hidden_shown(2, shown);
        for (bool peer : {true, false}) {
            SCOPED_TRACE(std::string(shown ? "shown" : "hidden") +
                         (peer ? ", other computer" : ", this computer"));
            EXPECT_EQ(listed_names(list("C:\\", 0, 0)),
                      shown ? every_name : std::vector<std::string>{"NOTES.TXT"});
            for (const char* path : opened) {
                EXPECT_EQ(open_file(path, peer), shown ? 9 : -ERR_FAILED) << path;
                u32 crc = 0;
                EXPECT_EQ(crc_range(0, 5, &crc, peer), shown ? 4 : -ERR_FAILED) << path;
                finish_service_files();
            }
            for (const char* path : listed) {
                EXPECT_EQ(list(path, 0, 0) >= 2, shown) << path;
            }
            if (shown) {
                continue; // what would be made is left alone
            }
            for (const char* path : created) {
                EXPECT_EQ(create_file(path, 0, 4, peer), -ERR_FAILED) << path;
                finish_service_files();
            }
            for (const char* path : made_directories) {
                EXPECT_EQ(serve_request(REQ_MKDIR, test_payload, with_path(0, path), peer),
                          -ERR_FAILED)
                    << path;
            }
        }
    }
    EXPECT_EQ(file_bytes(".bashrc"), "shell");
    EXPECT_EQ(host_size(".profile"), -1);
    EXPECT_EQ(host_size(".ssh/authorized_keys"), -1);
    EXPECT_EQ(host_size(".config"), -1);
    EXPECT_EQ(host_size(".ssh/new"), -1);
}

// A peer that claims large blocks writes and reads no more than the block
// in force: 4,096 bytes unless both offered them, whatever it sends.
TEST_F(HostilePeer, AWriteOrReadPastTheBlockInForceIsRefused) {
    static u8 large[LARGE_PAYLOAD_BUFFER_SIZE];
    const struct {
        const char* name;
        u16 features; // in force
        u16 largest;  // the block in force with large blocks
        u32 bytes;    // written
        bool refused;
    } cases[] = {
        {"classic, 4,096", 0, 0, 4096, false},
        {"classic, 4,097", 0, 0, 4097, true},
        {"classic, 28 KB", 0, 0, LARGEST_DATA_BLOCK, true},
        {"extended without large blocks", EXT_NAMES | EXT_REQUEST_WINDOW, 0, 4097, true},
        {"large blocks, 28 KB", EXT_LARGE_BLOCKS, LARGEST_DATA_BLOCK, LARGEST_DATA_BLOCK, false},
        {"large blocks, one byte more", EXT_LARGE_BLOCKS, LARGEST_DATA_BLOCK,
         LARGEST_DATA_BLOCK + 1, true},
        {"8 KB in force, 8,193", EXT_LARGE_BLOCKS, 8192, 8193, true},
    };
    for (const auto& c : cases) {
        link_state().connected = 1;
        link_state().extension = Extension{};
        link_state().extension.in_force = c.features != 0;
        link_state().extension.features = c.features;
        link_state().extension.largest_block = c.largest;
        ASSERT_EQ(create_file("C:\\BIG.BIN", 0, 0), 0) << c.name;
        put_u32(large, 0);
        std::memset(large + 4, 'x', c.bytes);
        EXPECT_EQ(serve_request(REQ_WRITE, large, u16(4 + c.bytes), true),
                  c.refused ? -ERR_FAILED : 0)
            << c.name;
        EXPECT_EQ(host_size("BIG.BIN"), c.refused ? 0 : i64(c.bytes)) << c.name;
        finish_service_files();
        // A read asks for as much as it likes and gets the block in force.
        ASSERT_EQ(open_file("C:\\BIG.BIN"), 9) << c.name;
        put_u32(large, 0);
        put_u16(large + 4, 0xFFFF);
        const i16 read = serve_request(REQ_READ, large, 6, true);
        const u32 there = c.refused ? 0 : c.bytes;
        const u32 most = c.features & EXT_LARGE_BLOCKS ? c.largest : 4096;
        EXPECT_EQ(read, i16(4 + (there < most ? there : most))) << c.name;
        finish_service_files();
        ASSERT_EQ(std::remove(host("BIG.BIN").c_str()), 0) << c.name;
    }
    link_state().extension = Extension{};
}

} // namespace
