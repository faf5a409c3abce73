// REQ_XPUT of the extended link: one request creates, writes, checks and
// closes a small file, or tells that an identical or a different one is
// there; it is unknown unless the extension is in force, every length must
// add up, and it reaches no path that REQ_CREATE does not.
#include "service_fixture.h"

#include "files/fs.h"
#include "link/link_state.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>

namespace {

namespace fs = std::filesystem;

constexpr u16 TIME = u16(13 << 11 | 45 << 5 | 15);
constexpr u16 DATE = u16((1994 - 1980) << 9 | 7 << 5 | 14);

u32 crc_of(const std::string& bytes) {
    return crc32_update(0, reinterpret_cast<const u8*>(bytes.data()), u32(bytes.size()));
}

// The request as the other computer sends it; returns its length.
u16 put_xput(const std::string& path, const std::string& data, u8 flags, u32 crc) {
    u8* p = test_payload;
    p[0] = flags;
    p[1] = ATTR_ARCHIVE;
    put_u16(p + 2, TIME);
    put_u16(p + 4, DATE);
    put_u32(p + 6, u32(data.size()));
    put_u32(p + 10, crc);
    put_u16(p + 14, u16(path.size()));
    std::memcpy(p + XPUT_FIXED_LENGTH, path.c_str(), path.size() + 1);
    std::memcpy(p + XPUT_FIXED_LENGTH + path.size() + 1, data.data(), data.size());
    return u16(XPUT_FIXED_LENGTH + path.size() + 1 + data.size());
}

// The compact layout: no size, no CRC.
u16 put_xput_compact(const std::string& path, const std::string& data, u8 flags = XPUT_COMPACT) {
    u8* p = test_payload;
    p[0] = flags;
    p[1] = ATTR_ARCHIVE;
    put_u16(p + 2, TIME);
    put_u16(p + 4, DATE);
    put_u16(p + 6, u16(path.size()));
    std::memcpy(p + XPUT_COMPACT_FIXED, path.c_str(), path.size() + 1);
    std::memcpy(p + XPUT_COMPACT_FIXED + path.size() + 1, data.data(), data.size());
    return u16(XPUT_COMPACT_FIXED + path.size() + 1 + data.size());
}

class XputTest : public ServiceTest {
  protected:
    void SetUp() override {
        ServiceTest::SetUp();
        link_state().extension.in_force = 1;
        link_state().extension.features = EXT_SMALL_FILES;
    }
    void TearDown() override {
        link_state() = LinkState{};
        ServiceTest::TearDown();
    }
    static i16 xput(const std::string& path, const std::string& data, u8 flags = 0) {
        return serve_request(REQ_XPUT, test_payload, put_xput(path, data, flags, crc_of(data)),
                             true);
    }
    static i16 xput_compact(const std::string& path, const std::string& data,
                            u8 flags = XPUT_COMPACT) {
        return serve_request(REQ_XPUT, test_payload, put_xput_compact(path, data, flags), true);
    }
    time_t mtime(const std::string& name) const {
        struct stat st {};
        stat(host(name).c_str(), &st);
        return st.st_mtime;
    }
};

TEST_F(XputTest, ANewFileIsWrittenCheckedAndClosedCompleteInOneRequest) {
    const std::string data(3000, 'q');
    files_state().peer_changes = 0;
    ASSERT_EQ(xput("C:\\NEW.TXT", data), XPUT_REPLY_SIZE);
    EXPECT_EQ(test_payload[0], XPUT_WRITTEN);
    EXPECT_EQ(get_u32(test_payload + 1), data.size());
    EXPECT_EQ(get_u32(test_payload + 5), crc_of(data));
    EXPECT_EQ(file_bytes("NEW.TXT"), data);
    EXPECT_EQ(peer_file().mode, 0) << "closed";
    EXPECT_EQ(files_state().peer_changes & 2, 2);
    // Closed complete: the time and date it was sent with.
    ASSERT_EQ(open_file("C:\\NEW.TXT"), 9);
    EXPECT_EQ(get_u16(test_payload + 1), TIME);
    EXPECT_EQ(get_u16(test_payload + 3), DATE);
}

TEST_F(XputTest, AnIdenticalOrADifferentFileIsReportedAndLeftAlone) {
    make_file("SAME.TXT", "same");
    make_file("OTHER.TXT", "other bytes");
    const timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, host("SAME.TXT").c_str(), old_times, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, host("OTHER.TXT").c_str(), old_times, 0), 0);

    ASSERT_EQ(xput("C:\\SAME.TXT", "same"), XPUT_REPLY_SIZE);
    EXPECT_EQ(test_payload[0], XPUT_IDENTICAL);
    EXPECT_EQ(mtime("SAME.TXT"), 1000000000);

    ASSERT_EQ(xput("C:\\OTHER.TXT", "new"), XPUT_REPLY_SIZE);
    EXPECT_EQ(test_payload[0], XPUT_DIFFERS);
    EXPECT_EQ(get_u32(test_payload + 1), 11u);
    // The CRC of as many of its bytes as were sent, so that the sender can
    // tell a beginning of its file.
    EXPECT_EQ(get_u32(test_payload + 5), crc_of("oth"));
    EXPECT_EQ(file_bytes("OTHER.TXT"), "other bytes");
    EXPECT_EQ(mtime("OTHER.TXT"), 1000000000);

    ASSERT_EQ(xput("C:\\OTHER.TXT", "new", XPUT_REPLACE), XPUT_REPLY_SIZE);
    EXPECT_EQ(test_payload[0], XPUT_WRITTEN);
    EXPECT_EQ(file_bytes("OTHER.TXT"), "new");
}

// The other computer's small file is its own request's file: this
// computer's file open meanwhile, read or written, goes on and comes out
// whole, and the small file is written whether or not one is open here.
TEST_F(XputTest, AFileSentWholeLeavesThisComputersOpenFileAlone) {
    const std::string mine(3000, 'm');
    make_file("MINE.BIN", mine);
    for (bool writing : {false, true}) {
        SCOPED_TRACE(writing ? "writing" : "reading");
        if (writing) {
            ASSERT_EQ(create_file("C:\\OUT.BIN", 0, 8, false, TIME, DATE), 0);
            ASSERT_EQ(write_block(0, "firs", false), 0);
        } else {
            ASSERT_EQ(open_file("C:\\MINE.BIN", false), FILE_INFO_SIZE);
        }
        const std::string small = writing ? "SMALLW.TXT" : "SMALLR.TXT";
        ASSERT_EQ(xput("C:\\" + small, "small"), XPUT_REPLY_SIZE);
        EXPECT_EQ(test_payload[0], XPUT_WRITTEN);
        EXPECT_EQ(file_bytes(small), "small");
        if (writing) {
            ASSERT_EQ(write_block(4, "tail", false), 0);
            EXPECT_EQ(close_file(1, false), 0);
            EXPECT_EQ(file_bytes("OUT.BIN"), "firstail");
            ASSERT_EQ(open_file("C:\\OUT.BIN"), FILE_INFO_SIZE);
            EXPECT_EQ(get_u16(test_payload + 1), TIME) << "closed complete";
        } else {
            ASSERT_EQ(read_block(0, 3000, false), 4 + 3000);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(test_payload + 4), 3000), mine);
        }
        finish_service_files();
    }
}

TEST_F(XputTest, IsUnknownWithoutTheExtensionAndFromThisComputer) {
    EXPECT_EQ(
        serve_request(REQ_XPUT, test_payload, put_xput("C:\\A.TXT", "a", 0, crc_of("a")), false),
        -ERR_FAILED);
    link_state().extension = Extension{};
    EXPECT_EQ(xput("C:\\A.TXT", "a"), -ERR_FAILED);
    EXPECT_EQ(host_size("A.TXT"), -1);
}

// Each field that does not add up with the payload refuses the request
// whole, with nothing made.
TEST_F(XputTest, LengthsThatDoNotAddUpAreRefused) {
    const std::string data = "data";
    const u16 good = put_xput("C:\\L.TXT", data, 0, crc_of(data));
    const struct {
        const char* name;
        int field; // offset of a u16 or u32 to change, -1: the length alone
        u32 value;
        int length_change;
    } cases[] = {
        {"PayloadShorterThanTheFixedPart", -1, 0, -(good - 15)},
        {"OneDataByteMissing", -1, 0, -1},
        {"OneByteTooMany", -1, 0, 1},
        {"SizeTooLarge", 6, 5, 0},
        {"SizeTooSmall", 6, 3, 0},
        {"SizeHuge", 6, 0xFFFFFFF0u, 0},
        {"PathLengthLonger", 14, 9, 0},
        {"PathLengthShorter", 14, 7, 0},
        {"PathLengthPastAnyPath", 14, 300, 0},
        {"WrongCrc", 10, crc_of(data) ^ 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put_xput("C:\\L.TXT", data, 0, crc_of(data));
        if (c.field == 6 || c.field == 10) {
            put_u32(test_payload + c.field, c.value);
        } else if (c.field == 14) {
            put_u16(test_payload + c.field, u16(c.value));
        }
        EXPECT_EQ(serve_request(REQ_XPUT, test_payload, u16(good + c.length_change), true),
                  -ERR_FAILED);
        EXPECT_EQ(host_size("L.TXT"), -1);
    }
    EXPECT_EQ(
        serve_request(REQ_XPUT, test_payload, put_xput("C:\\L.TXT", data, 0, crc_of(data)), true),
        XPUT_REPLY_SIZE);
}

// The compact layout, with lean frames agreed, answers as the full one:
// written and closed complete with its time, identical or different left
// alone, replaced with the flag; its lengths add up with the payload or it
// is refused, and without lean frames it is refused whole.
TEST_F(XputTest, TheCompactFormAnswersAsTheFullOneAndNeedsLeanFrames) {
    link_state().extension.features |= EXT_LEAN;
    const std::string data(3000, 'c');
    ASSERT_EQ(xput_compact("C:\\NEW.TXT", data), XPUT_REPLY_SIZE);
    EXPECT_EQ(test_payload[0], XPUT_WRITTEN);
    EXPECT_EQ(get_u32(test_payload + 1), data.size());
    EXPECT_EQ(get_u32(test_payload + 5), crc_of(data));
    EXPECT_EQ(file_bytes("NEW.TXT"), data);
    ASSERT_EQ(open_file("C:\\NEW.TXT"), 9);
    EXPECT_EQ(get_u16(test_payload + 1), TIME);
    EXPECT_EQ(get_u16(test_payload + 3), DATE);
    finish_service_files();
    ASSERT_EQ(xput_compact("C:\\NEW.TXT", data), XPUT_REPLY_SIZE);
    EXPECT_EQ(test_payload[0], XPUT_IDENTICAL);
    ASSERT_EQ(xput_compact("C:\\NEW.TXT", "ccx"), XPUT_REPLY_SIZE);
    EXPECT_EQ(test_payload[0], XPUT_DIFFERS);
    EXPECT_EQ(get_u32(test_payload + 5), crc_of("ccc"));
    EXPECT_EQ(file_bytes("NEW.TXT"), data);
    ASSERT_EQ(xput_compact("C:\\NEW.TXT", "ccx", XPUT_COMPACT | XPUT_REPLACE), XPUT_REPLY_SIZE);
    EXPECT_EQ(test_payload[0], XPUT_WRITTEN);
    EXPECT_EQ(file_bytes("NEW.TXT"), "ccx");

    const u16 good = put_xput_compact("C:\\L.TXT", "data");
    const struct {
        const char* name;
        int field; // offset of a byte or u16 to change, -1: the length alone
        u16 value;
        int length_change;
    } cases[] = {
        {"ShorterThanItsFixedPart", -1, 0, -(good - 7)},
        {"NoPathTerminator", -1, 0, -5},
        {"PathLengthLonger", 6, 9, 0},
        {"PathLengthShorter", 6, 7, 0},
        {"PathLengthPastAnyPath", 6, 300, 0},
        {"UnknownFlag", 0, XPUT_COMPACT | 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put_xput_compact("C:\\L.TXT", "data");
        if (c.field == 0) {
            test_payload[0] = u8(c.value);
        } else if (c.field > 0) {
            put_u16(test_payload + c.field, c.value);
        }
        EXPECT_EQ(serve_request(REQ_XPUT, test_payload, u16(good + c.length_change), true),
                  -ERR_FAILED);
        EXPECT_EQ(host_size("L.TXT"), -1);
    }
    link_state().extension.features &= u16(~EXT_LEAN);
    EXPECT_EQ(xput_compact("C:\\L.TXT", "data"), -ERR_FAILED);
    EXPECT_EQ(host_size("L.TXT"), -1);
    EXPECT_EQ(xput("C:\\L.TXT", "data"), XPUT_REPLY_SIZE) << "the full layout still";
}

// The paths a hostile other computer tries: out of the drive, through a
// link, hidden, devices, other drives, a read-only drive. REQ_XPUT writes
// exactly where REQ_CREATE may create, and nowhere else.
TEST_F(XputTest, AHostilePeerReachesNoPathThatRequestCreateRefuses) {
    link_state().extension.features |= EXT_LEAN;
    const std::string sibling = root + "-sibling";
    fs::create_directories(sibling + "/INNER");
    std::ofstream(sibling + "/S.TXT") << "sibling";
    make_dir("DIR");
    make_file("A.TXT", std::string(90, 'a'));
    make_file(".hidden", "hidden");
    ASSERT_EQ(symlink(sibling.c_str(), host("OUT").c_str()), 0);
    ASSERT_EQ(symlink((sibling + "/S.TXT").c_str(), host("LINK.TXT").c_str()), 0);
    const std::string out = "..\\" + fs::path(sibling).filename().string();
    const std::string paths[] = {"",
                                 "C:\\",
                                 "C:\\A.TXT",
                                 "C:\\DIR",
                                 "C:\\NEW.BIN",
                                 "C:\\DIR\\NEW.TXT",
                                 "C:\\NODIR\\F.TXT",
                                 "C:\\" + out + "\\S.TXT",
                                 "C:\\" + out + "\\NEW.TXT",
                                 "C:\\DIR\\..\\" + out + "\\INNER\\T.TXT",
                                 "C:\\OUT\\S.TXT",
                                 "C:\\OUT\\NEW.TXT",
                                 "C:\\LINK.TXT",
                                 "C:\\.hidden",
                                 "C:\\HIDDEN",
                                 "C:\\A.TXT\\X",
                                 "C:\\CON",
                                 "C:\\NUL",
                                 "C:DIR",
                                 "\\\\host\\share",
                                 "D:\\X",
                                 "C:\\*.*",
                                 "C:\\DIR\\\\B.BIN",
                                 "C:\\DIR\\" + std::string(300, 'N')};
    const auto before = tree_snapshot(sibling);
    for (bool read_only : {false, true}) {
        dos_set_read_only(2, read_only);
        for (const std::string& path : paths) {
            SCOPED_TRACE(path + (read_only ? " (read-only)" : ""));
            // What the classic requests may do there: a file made empty.
            const bool classic = create_file(path.c_str(), 0, 0) == 0;
            finish_service_files();
            if (path.size() >= PATH_SIZE) {
                EXPECT_FALSE(classic);
            }
            // Bytes that differ from any the first pass left there.
            const std::string data = read_only ? "read-only pass" : "xput";
            const i16 r =
                path.size() < MAX_PAYLOAD - 40 ? xput(path, data, XPUT_REPLACE) : i16(-ERR_FAILED);
            const bool written = r == XPUT_REPLY_SIZE && test_payload[0] == XPUT_WRITTEN;
            EXPECT_EQ(written, classic) << r;
            finish_service_files();
            // The compact layout reaches the same paths.
            const i16 compact =
                path.size() < MAX_PAYLOAD - 40
                    ? xput_compact(path, data + " compact", XPUT_COMPACT | XPUT_REPLACE)
                    : i16(-ERR_FAILED);
            EXPECT_EQ(compact == XPUT_REPLY_SIZE && test_payload[0] == XPUT_WRITTEN, classic)
                << compact;
            finish_service_files();
        }
    }
    dos_set_read_only(2, false);
    EXPECT_EQ(tree_snapshot(sibling), before);
    fs::remove_all(sibling);
}

} // namespace
