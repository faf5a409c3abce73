// Faults of the file system that no real disk gives on demand, put in
// through the file operations table: each file the other computer writes
// either ends complete, with its time, or answers a failure and is left so
// that no later copy takes it for complete.
#include "service_fixture.h"

#include "files/files_state.h"
#include "files/fs.h"

#include <cerrno>
#include <sys/stat.h>

namespace {

constexpr u16 TIME = u16(13 << 11 | 45 << 5 | 15);
constexpr u16 DATE = u16((1994 - 1980) << 9 | 7 << 5 | 14);
const std::string DATA = "the whole file";

struct Fault {
    const char* name;
    void (*put_in)(FsOps& ops);
    u8 attrib;    // sent with REQ_CREATE
    u8 complete;  // the flag of REQ_CLOSE
    i16 create;   // REQ_CREATE's result
    i16 write;    // REQ_WRITE's result, when created
    i16 close;    // REQ_CLOSE's result, when created
    off_t length; // the file's length afterwards
    bool timed;   // whether it has the sent time afterwards
};

ssize_t write_half(int fd, const void* bytes, std::size_t count) {
    // The disk fills in the middle of the block.
    static bool filled = false;
    if (filled) {
        filled = false;
        errno = ENOSPC;
        return -1;
    }
    filled = true;
    return ::write(fd, bytes, count / 2);
}

// The descriptor goes, but what was written may not have reached the disk.
int close_lost(int fd) {
    ::close(fd);
    errno = EIO;
    return -1;
}

const Fault FAULTS[] = {
    {"none", [](FsOps&) {}, ATTR_ARCHIVE, 1, 0, 0, 0, off_t(DATA.size()), true},
    {"time refused",
     [](FsOps& ops) {
         ops.set_times = [](int, const timespec*) {
             errno = EPERM;
             return -1;
         };
     },
     ATTR_ARCHIVE, 1, 0, 0, -ERR_FAILED, 0, false},
    {"read-only refused",
     [](FsOps& ops) {
         ops.set_mode = [](int, mode_t) {
             errno = EPERM;
             return -1;
         };
     },
     ATTR_READONLY, 1, 0, 0, -ERR_FAILED, 0, false},
    {"close fails", [](FsOps& ops) { ops.close = close_lost; }, ATTR_ARCHIVE, 1, 0, 0, -ERR_FAILED,
     off_t(DATA.size()), true},
    {"close of an incomplete file fails", [](FsOps& ops) { ops.close = close_lost; }, ATTR_ARCHIVE,
     0, 0, 0, -ERR_FAILED, off_t(DATA.size()), false},
    {"short write", [](FsOps& ops) { ops.write = write_half; }, ATTR_ARCHIVE, 0, 0, -ERR_DISK_FULL,
     0, off_t(DATA.size() / 2), false},
    {"no space",
     [](FsOps& ops) {
         ops.free_space = [](const char*, std::uint64_t* bytes) {
             *bytes = 3;
             return true;
         };
     },
     ATTR_ARCHIVE, 1, -ERR_DISK_FULL, 0, 0, 0, false},
    {"cut refused",
     [](FsOps& ops) {
         ops.truncate = [](int, off_t) {
             errno = EPERM;
             return -1;
         };
     },
     ATTR_ARCHIVE, 1, -ERR_FAILED, 0, 0, 0, false},
};

using ServiceFaults = ServiceTest;

TEST_F(ServiceFaults, EachWrittenFileEndsCompleteOrAnswersAFailure) {
    for (const Fault& c : FAULTS) {
        SCOPED_TRACE(c.name);
        const std::string name = "F" + std::to_string(&c - FAULTS) + ".TXT";
        const std::string path = "C:\\" + name;
        fs_ops() = FsOps{};
        c.put_in(fs_ops());
        ASSERT_EQ(create_file(path.c_str(), 0, u32(DATA.size()), true, TIME, DATE, c.attrib),
                  c.create);
        if (c.create == 0) {
            EXPECT_EQ(write_block(0, DATA), c.write);
            EXPECT_EQ(close_file(c.complete), c.close);
        }
        EXPECT_EQ(peer_file().mode, 0);
        fs_ops() = FsOps{};
        EXPECT_EQ(host_size(name), c.length);
        ASSERT_EQ(open_file(path.c_str()), 9);
        EXPECT_EQ(get_u16(test_payload + 1) == TIME && get_u16(test_payload + 3) == DATE, c.timed);
        finish_service_files();
        chmod(host(name).c_str(), 0644);
    }
}

} // namespace
