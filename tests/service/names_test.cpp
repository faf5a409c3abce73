// The extended requests of names: REQ_XLIST, REQ_XGET and REQ_XNEW take
// extended paths through the DOS view's own walk (exact host names only),
// REQ_XPATH a DOS path through the same walk to its extended path; all are
// unknown to the other computer unless names are in force, check every
// length against the payload, mask modes and reach no path the classic
// requests could not.
#include "service_fixture.h"

#include "files/fs.h"
#include "files/names.h"
#include "link/extension.h"
#include "link/link_state.h"

#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <map>

namespace {

namespace fs = std::filesystem;

u32 crc_of(const std::string& bytes) {
    return crc32_update(0, reinterpret_cast<const u8*>(bytes.data()), u32(bytes.size()));
}

u16 put_xlist(const std::string& path, u32 start = 0, u16 room = 0) {
    put_u32(test_payload, start);
    put_u16(test_payload + 4, room);
    std::memcpy(test_payload + XLIST_FIXED_LENGTH, path.c_str(), path.size() + 1);
    return u16(XLIST_FIXED_LENGTH + path.size() + 1);
}

u16 put_xget(const std::string& path, u16 room) {
    put_u16(test_payload, room);
    std::memcpy(test_payload + XGET_FIXED_LENGTH, path.c_str(), path.size() + 1);
    return u16(XGET_FIXED_LENGTH + path.size() + 1);
}

u16 put_xpath(const std::string& dos) {
    std::memcpy(test_payload, dos.c_str(), dos.size() + 1);
    return u16(dos.size() + 1);
}

struct XnewFacts {
    u8 flags = 0;
    u16 mode = 0644;
    u64 offset = 0;
    u64 size = 0; // of the data when 0 and data is given
    i64 mtime_ns = 1700000000123456789LL;
};

u16 put_xnew(const std::string& path, const std::string& data, XnewFacts f = {}) {
    const bool whole = !(f.flags & (XNEW_MORE | XNEW_DIRECTORY));
    if (whole) {
        f.size = data.size();
    }
    u8* p = test_payload;
    p[0] = f.flags;
    put_u16(p + 1, f.mode);
    put_u64(p + 3, f.offset);
    put_u64(p + 11, f.size);
    put_u64(p + 19, u64(f.mtime_ns));
    put_u32(p + 27, whole ? crc_of(data) : 0);
    put_u16(p + 31, u16(path.size()));
    std::memcpy(p + XNEW_FIXED_LENGTH, path.c_str(), path.size() + 1);
    const u16 data_at = u16(XNEW_FIXED_LENGTH + path.size() + 1);
    if (whole) {
        std::memcpy(p + data_at, data.data(), data.size());
    }
    return u16(data_at + (whole ? data.size() : 0));
}

// REQ_XNEW's compact whole file: flags, mode, time, path, data.
u16 put_xnew_compact(const std::string& path, const std::string& data, u8 flags = XNEW_COMPACT,
                     u16 mode = 0644, i64 mtime_ns = 1700000000123456789LL) {
    u8* p = test_payload;
    p[0] = flags;
    put_u16(p + 1, mode);
    put_u64(p + 3, u64(mtime_ns));
    put_u16(p + 11, u16(path.size()));
    std::memcpy(p + XNEW_COMPACT_FIXED, path.c_str(), path.size() + 1);
    const u16 data_at = u16(XNEW_COMPACT_FIXED + path.size() + 1);
    std::memcpy(p + data_at, data.data(), data.size());
    return u16(data_at + data.size());
}

struct Stat {
    long long mtime_ns;
    unsigned mode;
};

class NamesServiceTest : public ServiceTest {
  protected:
    void SetUp() override {
        ServiceTest::SetUp();
        link_state().connected = 1;
        link_state().extension.in_force = 1;
        link_state().extension.features = EXT_NAMES | EXT_SMALL_FILES;
    }
    void TearDown() override {
        link_state() = LinkState{};
        ServiceTest::TearDown();
    }
    static i16 xlist(const std::string& path, u32 start = 0, u16 room = 0, bool peer = true) {
        return serve_request(REQ_XLIST, test_payload, put_xlist(path, start, room), peer);
    }
    static i16 xget(const std::string& path, u16 room = 4096, bool peer = true) {
        return serve_request(REQ_XGET, test_payload, put_xget(path, room), peer);
    }
    static i16 xnew(const std::string& path, const std::string& data, XnewFacts f = {},
                    bool peer = true) {
        return serve_request(REQ_XNEW, test_payload, put_xnew(path, data, f), peer);
    }
    static i16 xnew_compact(const std::string& path, const std::string& data,
                            u8 flags = XNEW_COMPACT, u16 mode = 0644,
                            i64 mtime_ns = 1700000000123456789LL, bool peer = true) {
        return serve_request(REQ_XNEW, test_payload,
                             put_xnew_compact(path, data, flags, mode, mtime_ns), peer);
    }
    // REQ_XPATH of a DOS path: "there C:/...", "new C:/..." or "refused".
    static std::string xpath(const std::string& dos, bool peer = true) {
        const i16 n = serve_request(REQ_XPATH, test_payload, put_xpath(dos), peer);
        if (n < 0) {
            EXPECT_EQ(n, -ERR_FAILED) << dos;
            return "refused";
        }
        const std::string named(reinterpret_cast<const char*>(test_payload + XPATH_REPLY_FIXED));
        EXPECT_EQ(n, i16(XPATH_REPLY_FIXED + named.size() + 1)) << dos;
        EXPECT_EQ(get_u16(test_payload + 1), named.size()) << dos;
        EXPECT_LE(test_payload[0], XPATH_NEW) << dos;
        return (test_payload[0] == XPATH_NEW ? "new " : "there ") + named;
    }
    // What the other computer never reaches: a directory beside drive C:
    // (S.TXT, INNER), and a drive of this computer's own (OWN.TXT) with
    // its letter.
    struct Outside {
        std::string sibling, own, own_letter;
    };
    Outside make_outside() const {
        const Outside outside{root + "-sibling", root + "-own", ""};
        fs::create_directories(outside.sibling + "/INNER");
        std::ofstream(outside.sibling + "/S.TXT") << "sibling";
        fs::create_directories(outside.own);
        std::ofstream(outside.own + "/OWN.TXT") << "own";
        const int own_drive = dos_add_own_drive(outside.own.c_str());
        EXPECT_GE(own_drive, 0);
        return {outside.sibling, outside.own, std::string(1, char('A' + own_drive))};
    }
    Stat stat_of(const std::string& name) const {
        struct stat st {};
        EXPECT_EQ(stat(host(name).c_str(), &st), 0) << name;
        return {st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec, st.st_mode & 07777u};
    }
    // Every record of a listing, page after page of room bytes.
    std::vector<NamedEntry> list_all(const std::string& path, u16 room = 0) const {
        std::vector<NamedEntry> all;
        u32 start = 0;
        do {
            const i16 n = xlist(path, start, room);
            EXPECT_GE(n, NAMED_FIRST_RECORD) << path;
            if (n < NAMED_FIRST_RECORD) {
                break;
            }
            std::vector<NamedEntry> page(200);
            const u16 taken = take_named_records(test_payload, n, page.data(), 200, &start);
            if (room != 0 && n > room) {
                EXPECT_EQ(taken, 1) << "a page past its room holds one record alone";
            }
            i16 at = NAMED_FIRST_RECORD;
            for (u16 i = 0; i < taken; ++i) {
                NamedEntry e;
                EXPECT_TRUE(next_named_record(test_payload, n, &at, &e));
            }
            EXPECT_EQ(at, n) << "every byte of the page is a record";
            page.resize(taken);
            all.insert(all.end(), page.begin(), page.end());
        } while (start != 0);
        return all;
    }
};

const std::string LONG_NAME = std::string(251, 'x') + ".txt"; // 255 bytes

TEST_F(NamesServiceTest, AListingGivesRealNamesSizesNanosecondTimesAndModes) {
    make_dir("My Documents");
    make_file("My Documents/Holiday photo 2024.jpg", "jpeg bytes");
    make_file("My Documents/" + LONG_NAME, "long");
    make_file("My Documents/Ünïcødé ☃.txt", "snow");
    make_file("My Documents/.hidden", "hidden");
    make_file("My Documents/bad \xff name", "not UTF-8");
    make_file("My Documents/line\nbreak", "control");
    chmod(host("My Documents/Holiday photo 2024.jpg").c_str(), 04640);
    const timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 123456789}};
    utimensat(AT_FDCWD, host("My Documents/Holiday photo 2024.jpg").c_str(), times, 0);

    for (u16 room : {u16(0), u16(64), u16(300)}) {
        SCOPED_TRACE(room);
        const std::vector<NamedEntry> all = list_all("C:/My Documents", room);
        std::map<std::string, NamedEntry> by_name;
        for (const NamedEntry& e : all) {
            by_name[e.name] = e;
        }
        // Hidden names are left out, and so are names no extended path can
        // name.
        ASSERT_EQ(by_name.size(), 3u);
        const NamedEntry& photo = by_name.at("Holiday photo 2024.jpg");
        EXPECT_EQ(photo.size, 10u);
        EXPECT_EQ(photo.mtime_ns, 1700000000123456789LL);
        EXPECT_EQ(photo.mode, 0640) << "permission bits only";
        EXPECT_EQ(by_name.count(LONG_NAME), 1u);
        EXPECT_EQ(by_name.count("Ünïcødé ☃.txt"), 1u);
    }
    // The drives, and a drive's root by either form.
    ASSERT_GT(xlist(""), NAMED_FIRST_RECORD);
    NamedEntry drive;
    u32 next = 1;
    ASSERT_EQ(take_named_records(test_payload, xlist(""), &drive, 1, &next), 1);
    EXPECT_STREQ(drive.name, "C:");
    EXPECT_EQ(drive.attrib & ATTR_DIRECTORY, ATTR_DIRECTORY);
    EXPECT_EQ(next, 0u);
    EXPECT_EQ(list_all("C:").size(), 1u);
    EXPECT_EQ(list_all("C:/").size(), 1u);
    // Names are exact: no alias, no other case.
    EXPECT_EQ(xlist("C:/my documents"), -ERR_FAILED);
    make_file("SHORT.TXT", "short");
    EXPECT_EQ(xget("C:/SHORT.TXT"), i16(XGET_REPLY_FIXED + 5));
    EXPECT_EQ(xget("C:/short.txt"), -ERR_FAILED);
    EXPECT_EQ(xlist("C:/MYD~" + std::string("XXXX")), -ERR_FAILED);
}

TEST_F(NamesServiceTest, AGetBringsASmallFileWholeAndALargerOneOpenForTheClassicBlocks) {
    make_file("small file.txt", "small bytes");
    chmod(host("small file.txt").c_str(), 0604);
    ASSERT_EQ(xget("C:/small file.txt"), i16(XGET_REPLY_FIXED + 11));
    EXPECT_EQ(test_payload[0], XGET_WHOLE);
    EXPECT_EQ(get_u64(test_payload + 2), 11u);
    EXPECT_EQ(i64(get_u64(test_payload + 10)), stat_of("small file.txt").mtime_ns);
    EXPECT_EQ(get_u16(test_payload + 18), 0604);
    EXPECT_EQ(get_u32(test_payload + 20), crc_of("small bytes"));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(test_payload + 24), 11), "small bytes");

    const std::string large(9000, 'L');
    make_file("large file.bin", large);
    for (u16 room : {u16(0), u16(8999), u16(65535)}) {
        ASSERT_EQ(xget("C:/large file.bin", room), i16(XGET_REPLY_FIXED)) << room;
        EXPECT_EQ(test_payload[0], 0);
        EXPECT_EQ(get_u64(test_payload + 2), 9000u);
        // Open as after REQ_OPEN: the classic reads and checks go on.
        ASSERT_EQ(read_block(8990, 100), 4 + 10);
        u32 crc = 0;
        ASSERT_EQ(crc_range(0, 9000, &crc), 4);
        EXPECT_EQ(crc, crc_of(large));
    }
    EXPECT_EQ(xget("C:/large file.bin", 0), i16(XGET_REPLY_FIXED));
    EXPECT_EQ(xget("C:/no such file"), -ERR_FAILED);
    EXPECT_EQ(xget("C:/"), -ERR_FAILED) << "a directory is no file";
}

TEST_F(NamesServiceTest, ANewSmallFileIsWrittenWithItsTimeAndModeAndSetIdIsNeverSet) {
    files_state().peer_changes = 0;
    XnewFacts facts;
    facts.mode = 06755;
    facts.mtime_ns = 1600000000000000001LL;
    ASSERT_EQ(xnew("C:/Holiday photo 2024.jpg", "photo", facts), XNEW_REPLY_SIZE);
    EXPECT_EQ(test_payload[0], XPUT_WRITTEN);
    EXPECT_EQ(file_bytes("Holiday photo 2024.jpg"), "photo");
    EXPECT_EQ(stat_of("Holiday photo 2024.jpg").mtime_ns, 1600000000000000001LL);
    EXPECT_EQ(stat_of("Holiday photo 2024.jpg").mode, 0755u);
    EXPECT_EQ(files_state().peer_changes & 2, 2);

    ASSERT_EQ(xnew("C:/Holiday photo 2024.jpg", "photo"), XNEW_REPLY_SIZE);
    EXPECT_EQ(test_payload[0], XPUT_IDENTICAL);
    EXPECT_EQ(stat_of("Holiday photo 2024.jpg").mtime_ns, 1600000000000000001LL);
    ASSERT_EQ(xnew("C:/Holiday photo 2024.jpg", "ph"), XNEW_REPLY_SIZE);
    EXPECT_EQ(test_payload[0], XPUT_DIFFERS);
    EXPECT_EQ(get_u64(test_payload + 1), 5u);
    EXPECT_EQ(get_u32(test_payload + 9), crc_of("ph"));
    EXPECT_EQ(i64(get_u64(test_payload + 13)), 1600000000000000001LL);
    EXPECT_EQ(file_bytes("Holiday photo 2024.jpg"), "photo");
    facts.flags = XNEW_REPLACE;
    facts.mode = 0600;
    ASSERT_EQ(xnew("C:/Holiday photo 2024.jpg", "ph", facts), XNEW_REPLY_SIZE);
    EXPECT_EQ(test_payload[0], XPUT_WRITTEN);
    EXPECT_EQ(file_bytes("Holiday photo 2024.jpg"), "ph");
    EXPECT_EQ(stat_of("Holiday photo 2024.jpg").mode, 0600u);
}

// The compact whole file answers as the full layout does: written with its
// time and mode (never set-id), an identical file left alone, a different
// one left alone with its size, CRC and time told, replaced with the flag.
TEST_F(NamesServiceTest, ACompactSmallFileIsWrittenAndAnsweredAsTheFullForm) {
    link_state().extension.features |= EXT_LEAN;
    const std::string name = "Holiday photo 2024.jpg";
    ASSERT_EQ(xnew_compact("C:/" + name, "photo", XNEW_COMPACT, 06755, 1600000000000000001LL),
              XNEW_REPLY_SIZE);
    EXPECT_EQ(test_payload[0], XPUT_WRITTEN);
    EXPECT_EQ(get_u64(test_payload + 1), 5u);
    EXPECT_EQ(get_u32(test_payload + 9), crc_of("photo"));
    EXPECT_EQ(file_bytes(name), "photo");
    EXPECT_EQ(stat_of(name).mtime_ns, 1600000000000000001LL);
    EXPECT_EQ(stat_of(name).mode, 0755u);

    ASSERT_EQ(xnew_compact("C:/" + name, "photo"), XNEW_REPLY_SIZE);
    EXPECT_EQ(test_payload[0], XPUT_IDENTICAL);
    EXPECT_EQ(get_u32(test_payload + 9), crc_of("photo"));
    EXPECT_EQ(stat_of(name).mtime_ns, 1600000000000000001LL);
    ASSERT_EQ(xnew_compact("C:/" + name, "ph"), XNEW_REPLY_SIZE);
    EXPECT_EQ(test_payload[0], XPUT_DIFFERS);
    EXPECT_EQ(get_u64(test_payload + 1), 5u);
    EXPECT_EQ(get_u32(test_payload + 9), crc_of("ph"));
    EXPECT_EQ(i64(get_u64(test_payload + 13)), 1600000000000000001LL);
    EXPECT_EQ(file_bytes(name), "photo");
    ASSERT_EQ(xnew_compact("C:/" + name, "ph", XNEW_COMPACT | XNEW_REPLACE, 0600), XNEW_REPLY_SIZE);
    EXPECT_EQ(test_payload[0], XPUT_WRITTEN);
    EXPECT_EQ(file_bytes(name), "ph");
    EXPECT_EQ(stat_of(name).mode, 0600u);
    ASSERT_EQ(xnew_compact("C:/empty file", ""), XNEW_REPLY_SIZE);
    EXPECT_EQ(test_payload[0], XPUT_WRITTEN);
    EXPECT_EQ(host_size("empty file"), 0);
}

// The compact layout: every length against the payload, a whole file
// alone, and from the other computer only while lean frames are agreed
// (this computer's own copy may always send it).
TEST_F(NamesServiceTest, TheCompactFormChecksItsLengthsAndNeedsLeanFrames) {
    link_state().extension.features |= EXT_LEAN;
    const std::string data = "data";
    const struct {
        const char* name;
        int field; // offset of a field to change, -1: the length alone
        int width; // of the field: 1 or 2
        u16 value;
        int length_change;
    } cases[] = {
        {"ShorterThanItsFixedPart", -1, 0, 0, -(XNEW_COMPACT_FIXED + 10)},
        {"NoPathTerminator", -1, 0, 0, -int(data.size()) - 1},
        {"PathLengthLonger", 11, 2, 10, 0},
        {"PathLengthShorter", 11, 2, 8, 0},
        {"PathLengthPastThePayload", 11, 2, 2000, 0},
        {"WithMoreFollows", 0, 1, XNEW_COMPACT | XNEW_MORE, 0},
        {"WithDirectory", 0, 1, XNEW_COMPACT | XNEW_DIRECTORY, 0},
        {"UnknownFlag", 0, 1, XNEW_COMPACT | 16, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const u16 good = put_xnew_compact("C:/L.TXTX", data);
        if (c.field >= 0 && c.width == 1) {
            test_payload[c.field] = u8(c.value);
        } else if (c.field >= 0) {
            put_u16(test_payload + c.field, c.value);
        }
        const int length = std::max(0, good + c.length_change);
        EXPECT_EQ(serve_request(REQ_XNEW, test_payload, u16(length), true), -ERR_FAILED);
        EXPECT_EQ(host_size("L.TXTX"), -1);
    }
    link_state().extension.features &= u16(~EXT_LEAN);
    EXPECT_EQ(xnew_compact("C:/L.TXTX", data), -ERR_FAILED) << "lean frames not agreed";
    EXPECT_EQ(host_size("L.TXTX"), -1);
    EXPECT_EQ(xnew_compact("C:/L.TXTX", data, XNEW_COMPACT, 0644, 0, false), XNEW_REPLY_SIZE)
        << "this computer's own copy";
    EXPECT_EQ(file_bytes("L.TXTX"), data);
}

TEST_F(NamesServiceTest, ALargerFileGoesOnWithClassicWritesAndClosesCompleteWithItsFacts) {
    XnewFacts facts;
    facts.flags = XNEW_MORE;
    facts.size = 8;
    facts.mode = 04640;
    facts.mtime_ns = -1; // a moment before 1970
    ASSERT_EQ(xnew("C:/" + LONG_NAME, "", facts), XNEW_REPLY_SIZE);
    EXPECT_EQ(test_payload[0], XNEW_OPEN);
    ASSERT_EQ(write_block(0, "abcd"), 0);
    ASSERT_EQ(write_block(4, "efgh"), 0);
    ASSERT_EQ(close_file(1), 0);
    EXPECT_EQ(file_bytes(LONG_NAME), "abcdefgh");
    EXPECT_EQ(stat_of(LONG_NAME).mtime_ns, -1);
    EXPECT_EQ(stat_of(LONG_NAME).mode, 0640u);

    // Reopened at an offset, as a resume does: cut there, then written on.
    facts.offset = 4;
    facts.mtime_ns = 1700000000000000002LL;
    ASSERT_EQ(xnew("C:/" + LONG_NAME, "", facts), XNEW_REPLY_SIZE);
    EXPECT_EQ(get_u64(test_payload + 1), 4u);
    EXPECT_EQ(host_size(LONG_NAME), 4);
    ASSERT_EQ(write_block(4, "EFGH"), 0);
    ASSERT_EQ(close_file(1), 0);
    EXPECT_EQ(file_bytes(LONG_NAME), "abcdEFGH");
    EXPECT_EQ(stat_of(LONG_NAME).mtime_ns, 1700000000000000002LL);
    // Past the file's end is refused, as REQ_CREATE refuses it.
    facts.offset = 8;
    facts.size = 9;
    facts.mtime_ns = 0;
    EXPECT_EQ(xnew("C:/short.txt", "", facts), -ERR_FAILED);

    // The latest time there is: whatever the file system holds of it.
    facts.offset = 0;
    facts.size = 0;
    facts.flags = 0;
    facts.mtime_ns = LLONG_MAX;
    ASSERT_EQ(xnew("C:/late.txt", "", facts), XNEW_REPLY_SIZE);
    EXPECT_GT(stat_of("late.txt").mtime_ns, 4000000000LL * 1000000000LL);
}

TEST_F(NamesServiceTest, ADirectoryIsMadeOrFoundAndTakesItsTimeAndMode) {
    XnewFacts facts;
    facts.flags = XNEW_DIRECTORY;
    facts.mode = 02555;
    facts.mtime_ns = 1500000000000000003LL;
    ASSERT_EQ(xnew("C:/New folder ☃", "", facts), XNEW_REPLY_SIZE);
    EXPECT_EQ(stat_of("New folder ☃").mtime_ns, 1500000000000000003LL);
    EXPECT_EQ(stat_of("New folder ☃").mode, 0755u) << "the owner keeps its rights, set-id never";
    facts.mode = 0750;
    ASSERT_EQ(xnew("C:/New folder ☃", "", facts), XNEW_REPLY_SIZE);
    EXPECT_EQ(stat_of("New folder ☃").mode, 0750u);
    // Mode 0 gives nothing.
    facts.mode = 0;
    facts.mtime_ns = 0;
    ASSERT_EQ(xnew("C:/New folder ☃", "", facts), XNEW_REPLY_SIZE);
    EXPECT_EQ(stat_of("New folder ☃").mode, 0750u);
    EXPECT_EQ(stat_of("New folder ☃").mtime_ns, 1500000000000000003LL);
    facts.mode = 0700;
    EXPECT_EQ(xnew("C:/", "", facts), -ERR_FAILED) << "a drive's root takes no mode";
    EXPECT_EQ(xnew("C:", "", facts), -ERR_FAILED);
}

// Names are the other computer's only while they are in force; this
// computer's own copies ask its service all the same.
TEST_F(NamesServiceTest, TheRequestsAreUnknownToTheOtherComputerWithoutNames) {
    make_file("a.txt", "a");
    link_state().extension.features = EXT_SMALL_FILES;
    EXPECT_EQ(xlist("C:/"), -ERR_FAILED);
    EXPECT_EQ(xget("C:/a.txt"), -ERR_FAILED);
    EXPECT_EQ(xnew("C:/b.txt", "b"), -ERR_FAILED);
    EXPECT_EQ(xpath("C:\\A.TXT"), "refused");
    EXPECT_EQ(host_size("b.txt"), -1);
    EXPECT_EQ(xpath("C:\\A.TXT", false), "there C:/a.txt");
    EXPECT_GT(xlist("C:/", 0, 0, false), NAMED_FIRST_RECORD);
    EXPECT_EQ(xget("C:/a.txt", 4096, false), i16(XGET_REPLY_FIXED + 1));
    EXPECT_EQ(xnew("C:/b.txt", "b", {}, false), XNEW_REPLY_SIZE);
    EXPECT_EQ(file_bytes("b.txt"), "b");
}

// The classic requests take DOS paths alone, and the extended ones
// extended paths alone: neither form widens the other's reach.
TEST_F(NamesServiceTest, EachRequestTakesItsOwnFormOfPathOnly) {
    make_file("Long name.txt", "long");
    for (bool peer : {true, false}) {
        EXPECT_EQ(open_file("C:/Long name.txt", peer), -ERR_FAILED);
        EXPECT_EQ(list("C:/", 0, 0), -ERR_FAILED);
        EXPECT_EQ(create_file("C:/new.txt", 0, 0, peer), -ERR_FAILED);
        test_payload[0] = 0;
        EXPECT_EQ(serve_request(REQ_MKDIR, test_payload, with_path(0, "C:/dir"), peer),
                  -ERR_FAILED);
        EXPECT_EQ(xget("C:\\LONGNA~1.TXT", 4096, peer), -ERR_FAILED);
        EXPECT_EQ(xnew("C:\\NEW.TXT", "n", {}, peer), -ERR_FAILED);
        EXPECT_EQ(xlist("C:\\", 0, 0, peer), -ERR_FAILED);
        EXPECT_EQ(xpath("C:/Long name.txt", peer), "refused");
    }
    EXPECT_EQ(host_size("new.txt"), -1);
    EXPECT_EQ(host_size("dir"), -1);
    EXPECT_EQ(host_size("NEW.TXT"), -1);
}

// Files past 4 GiB: listed with their true size, but neither opened nor
// made: the classic blocks that would carry them have 32-bit offsets.
TEST_F(NamesServiceTest, FilesPastFourGibibytesAreListedButRefused) {
    make_file("huge.bin");
    ASSERT_EQ(truncate(host("huge.bin").c_str(), off_t(5) << 30), 0);
    const std::vector<NamedEntry> all = list_all("C:/");
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].size, u64(5) << 30);
    EXPECT_EQ(xget("C:/huge.bin", 0), -ERR_FAILED);
    XnewFacts facts;
    facts.flags = XNEW_MORE;
    facts.size = u64(1) << 32;
    EXPECT_EQ(xnew("C:/new huge.bin", "", facts), -ERR_FAILED);
    EXPECT_EQ(host_size("new huge.bin"), -1);
}

// Every field that does not add up with the payload refuses the request
// whole, with nothing made.
TEST_F(NamesServiceTest, LengthsThatDoNotAddUpAreRefused) {
    const std::string data = "data";
    struct Case {
        const char* name;
        u8 type;
        int field; // offset of a field to change, -1: the length alone
        int width; // of the field: 1, 2 or 8
        u64 value;
        int length_change;
    };
    const Case cases[] = {
        {"XnewShorterThanItsFixedPart", REQ_XNEW, -1, 0, 0, -(XNEW_FIXED_LENGTH + 10)},
        {"XnewOneDataByteMissing", REQ_XNEW, -1, 0, 0, -1},
        {"XnewOneByteTooMany", REQ_XNEW, -1, 0, 0, 1},
        {"XnewSizeTooLarge", REQ_XNEW, 11, 8, 5, 0},
        {"XnewSizeTooSmall", REQ_XNEW, 11, 8, 3, 0},
        {"XnewSizeHuge", REQ_XNEW, 11, 8, ~u64(0) - 3, 0},
        {"XnewPathLengthLonger", REQ_XNEW, 31, 2, 10, 0},
        {"XnewPathLengthShorter", REQ_XNEW, 31, 2, 8, 0},
        {"XnewPathLengthPastAnyPath", REQ_XNEW, 31, 2, 2000, 0},
        {"XnewWrongCrc", REQ_XNEW, 27, 8, crc_of(data) ^ 1, 0},
        {"XnewUnknownFlag", REQ_XNEW, 0, 1, 8, 0},
        {"XnewMoreAndDirectory", REQ_XNEW, 0, 1, XNEW_MORE | XNEW_DIRECTORY, 0},
        {"XnewMoreWithData", REQ_XNEW, 0, 1, XNEW_MORE, 0},
        {"XnewOffsetOfAWholeFile", REQ_XNEW, 3, 8, 1, 0},
        {"XgetEmpty", REQ_XGET, -1, 0, 0, -1000},
        {"XgetPathNotEndingThePayload", REQ_XGET, -1, 0, 0, 1},
        {"XgetPathCut", REQ_XGET, -1, 0, 0, -1},
        {"XlistEmpty", REQ_XLIST, -1, 0, 0, -1000},
        {"XlistPathNotEndingThePayload", REQ_XLIST, -1, 0, 0, 1},
        {"XlistPathCut", REQ_XLIST, -1, 0, 0, -1},
        {"XpathEmpty", REQ_XPATH, -1, 0, 0, -1000},
        {"XpathPathNotEndingThePayload", REQ_XPATH, -1, 0, 0, 1},
        {"XpathPathCut", REQ_XPATH, -1, 0, 0, -1},
    };
    make_dir("dir");
    make_file("dir/file.txt", "file");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const u16 good = c.type == REQ_XNEW    ? put_xnew("C:/L.TXTX", data)
                         : c.type == REQ_XGET  ? put_xget("C:/dir/file.txt", 4096)
                         : c.type == REQ_XPATH ? put_xpath("C:\\DIR\\FILE.TXT")
                                               : put_xlist("C:/dir");
        if (c.field >= 0 && c.width == 1) {
            test_payload[c.field] = u8(c.value);
        } else if (c.field >= 0 && c.width == 2) {
            put_u16(test_payload + c.field, u16(c.value));
        } else if (c.field == 27) {
            put_u32(test_payload + c.field, u32(c.value));
        } else if (c.field >= 0) {
            put_u64(test_payload + c.field, c.value);
        }
        const int length = std::max(0, good + c.length_change);
        test_payload[good] = 'x'; // a byte past the path, when the length takes it
        EXPECT_EQ(serve_request(c.type, test_payload, u16(length), true), -ERR_FAILED);
        EXPECT_EQ(host_size("L.TXTX"), -1);
    }
    EXPECT_EQ(xnew("C:/L.TXTX", data), XNEW_REPLY_SIZE);
    EXPECT_EQ(xget("C:/dir/file.txt"), i16(XGET_REPLY_FIXED + 4));
    EXPECT_EQ(xlist("C:/dir"), i16(NAMED_FIRST_RECORD + NAMED_RECORD_FIXED + 8));
    EXPECT_EQ(xpath("C:\\DIR\\FILE.TXT"), "there C:/dir/file.txt");
}

// The file service's hostile paths through the extended requests: out of
// the drive, through links, hidden, other drives, this computer's own
// drive, a read-only drive, and every malformed component. Each request
// reaches exactly the rows marked, on a read-only drive reads alone, and
// nothing outside the drive changes.
TEST_F(NamesServiceTest, AHostilePeerReachesNoPathTheClassicRequestsRefuse) {
    link_state().extension.features |= EXT_LEAN;
    const auto [sibling, own, own_letter] = make_outside();
    make_dir("DIR");
    make_file("A.TXT", std::string(90, 'a'));
    make_file(".hidden", "hidden");
    ASSERT_EQ(symlink(sibling.c_str(), host("OUT").c_str()), 0);
    ASSERT_EQ(symlink((sibling + "/S.TXT").c_str(), host("LINK.TXT").c_str()), 0);
    ASSERT_EQ(symlink("A.TXT", host("INSIDE.TXT").c_str()), 0);
    const std::string d250(250, 'D');
    fs::create_directories(host("DIR/" + d250 + "/" + d250 + "/" + d250 + "/" + d250));
    const std::string deep = "C:/DIR/" + d250 + "/" + d250 + "/" + d250;
    const std::string out = fs::path(sibling).filename().string();
    struct Row {
        std::string path;
        bool read;  // XGET opens it
        bool write; // XNEW writes a file there
        bool list;  // XLIST lists it
    };
    const Row rows[] = {
        {"", false, false, true},
        {"C:/", false, false, true},
        {"C:", false, false, true},
        {"C:/A.TXT", true, true, false},
        {"C:/INSIDE.TXT", true, true, false},
        {"C:/DIR", false, false, true},
        {"C:/NEW.BIN", false, true, false},
        {"C:/DIR/NEW.TXT", false, true, false},
        {"C:/a.txt", false, true, false}, // no other case: a new name
        {"C:/NODIR/F.TXT", false, false, false},
        {"C:/../" + out + "/S.TXT", false, false, false},
        {"C:/DIR/../A.TXT", false, false, false},
        {"C:/./A.TXT", false, false, false},
        {"C:/OUT/S.TXT", false, false, false},
        {"C:/OUT/NEW.TXT", false, false, false},
        {"C:/OUT", false, false, false},
        {"C:/LINK.TXT", false, false, false},
        {"C:/.hidden", false, false, false},
        {"C:/.new", false, false, false},
        {"C:/A.TXT/X", false, false, false},
        {"C:/DIR//B.BIN", false, false, false},
        {"C:/DIR/", false, false, false},
        {"C:/DIR\\..\\..\\" + out, false, true, false}, // one name with backslashes
        {"C:/bad \xC3\x28 name", false, false, false},
        {"C:/overlong \xC0\xAF slash", false, false, false},
        {"C:/surrogate \xED\xA0\x80", false, false, false},
        {"C:/control \x01", false, false, false},
        {"C:/delete \x7F", false, false, false},
        {"C:/" + std::string(255, 'N'), false, true, false},
        {"C:/" + std::string(256, 'N'), false, false, false},
        {deep + "/" + std::string(250, 'F'), false, true, false},              // 1,010 bytes
        {deep + "/" + d250 + "/" + std::string(20, 'F'), false, false, false}, // 1,031
        {"D:/X", false, false, false},
        {own_letter + ":/OWN.TXT", false, false, false},
        {own_letter + ":/NEW.TXT", false, false, false},
        {own_letter + ":/", false, false, false},
        {"\\\\host/share", false, false, false},
        {"/etc/passwd", false, false, false},
    };
    const auto before = tree_snapshot(sibling);
    const auto own_before = tree_snapshot(own);
    for (bool read_only : {false, true}) {
        dos_set_read_only(2, read_only);
        for (const Row& row : rows) {
            SCOPED_TRACE(row.path + (read_only ? " (read-only)" : ""));
            // What the first pass wrote is there to read in the second.
            EXPECT_EQ(xget(row.path) >= i16(XGET_REPLY_FIXED),
                      row.read || (read_only && row.write));
            finish_service_files();
            EXPECT_EQ(xlist(row.path) >= NAMED_FIRST_RECORD, row.list);
            // The lookup takes DOS paths alone: of these only the bare drive.
            EXPECT_EQ(xpath(row.path), row.path == "C:" ? "there C:/" : "refused");
            const std::string data = read_only ? "read-only pass" : "xnew";
            XnewFacts facts;
            facts.flags = XNEW_REPLACE;
            const i16 whole = row.path.size() < 3000 ? xnew(row.path, data, facts) : -ERR_FAILED;
            EXPECT_EQ(whole == XNEW_REPLY_SIZE && test_payload[0] == XPUT_WRITTEN,
                      row.write && !read_only)
                << whole;
            // The compact whole file reaches the same rows, and writes.
            const i16 compact = row.path.size() < 3000 ? xnew_compact(row.path, data + " compact",
                                                                      XNEW_COMPACT | XNEW_REPLACE)
                                                       : -ERR_FAILED;
            EXPECT_EQ(compact == XNEW_REPLY_SIZE && test_payload[0] == XPUT_WRITTEN,
                      row.write && !read_only)
                << compact;
            facts.flags = XNEW_MORE;
            facts.size = 4;
            const i16 more = row.path.size() < 3000 ? xnew(row.path, "", facts) : -ERR_FAILED;
            EXPECT_EQ(more == XNEW_REPLY_SIZE, row.write && !read_only) << more;
            EXPECT_EQ(write_block(0, "more") == 0, row.write && !read_only);
            finish_service_files();
            facts.flags = XNEW_DIRECTORY;
            facts.size = 0;
            facts.mode = 0700;
            const i16 directory = row.path.size() < 3000 ? xnew(row.path, "", facts) : -ERR_FAILED;
            // Only where a directory is already, or may be made.
            if (!row.write && !row.list) {
                EXPECT_EQ(directory, -ERR_FAILED);
            }
            if (read_only) {
                EXPECT_EQ(directory, -ERR_FAILED);
            }
        }
    }
    // This computer's own copies still write on a read-only drive.
    XnewFacts more;
    more.flags = XNEW_MORE;
    more.size = 3;
    EXPECT_EQ(xnew("C:/own copy.txt", "own", {}, false), XNEW_REPLY_SIZE);
    EXPECT_EQ(test_payload[0], XPUT_WRITTEN);
    EXPECT_EQ(xnew("C:/own more.txt", "", more, false), XNEW_REPLY_SIZE);
    EXPECT_EQ(write_block(0, "own", false), 0);
    EXPECT_EQ(close_file(1, false), 0);
    EXPECT_EQ(file_bytes("own more.txt"), "own");
    dos_set_read_only(2, false);
    EXPECT_EQ(tree_snapshot(sibling), before);
    EXPECT_EQ(tree_snapshot(own), own_before);
    EXPECT_EQ(file_bytes(".hidden"), "hidden");
    // This computer's own copies reach their own drive.
    EXPECT_EQ(xget(own_letter + ":/OWN.TXT", 4096, false), i16(XGET_REPLY_FIXED + 3));
    fs::remove_all(sibling);
    fs::remove_all(own);
}

// REQ_XPATH walks a DOS path with exactly the DOS view's rules: aliases
// and either case, . and .. as DOS takes them, links only inside the drive
// and to no directory walked through, hidden names left out unless the
// drive shows them, never this computer's own drive for the other
// computer. A read-only drive looks up as any other. A name no extended
// path carries, and a reply past the longest extended path, are refused.
TEST_F(NamesServiceTest, ADosPathIsLookedUpToTheRealNamesOfTheSameEntry) {
    const auto [sibling, own, own_letter] = make_outside();
    make_dir("My Photos");
    make_file("My Photos/Holiday photo 2024.jpg", "jpeg");
    make_file("My Photos/readme.txt", "read me");
    make_file("A.TXT", "a");
    make_dir(".hidden");
    make_file(".hidden/IN.TXT", "in");
    make_file("bad \xFF name.txt", "bad");
    make_dir("bad \x01 dir");
    make_file("bad \x01 dir/F.TXT", "f");
    ASSERT_EQ(symlink("My Photos", host("PHOTOS").c_str()), 0);
    ASSERT_EQ(symlink("A.TXT", host("INSIDE.TXT").c_str()), 0);
    ASSERT_EQ(symlink(".", host("LOOP").c_str()), 0);
    ASSERT_EQ(symlink(".hidden/IN.TXT", host("TOHIDDEN.TXT").c_str()), 0);
    ASSERT_EQ(symlink(sibling.c_str(), host("OUT").c_str()), 0);
    ASSERT_EQ(symlink((sibling + "/S.TXT").c_str(), host("LINK.TXT").c_str()), 0);
    // Short DOS names, real names past the longest extended path.
    const std::string d250(250, 'D');
    std::string long_dir = d250;
    for (int i = 0; i < 3; ++i) {
        long_dir += "/" + d250;
    }
    fs::create_directories(host(long_dir));
    make_file(long_dir + "/" + std::string(16, 'F'), "fits");
    make_file(long_dir + "/" + std::string(17, 'F'), "far");
    // The aliases as the DOS view shows them.
    const auto alias = [&](const std::string& name) {
        char dos[PATH_SIZE];
        EXPECT_GT(dos_path_from_host(host(name).c_str(), dos), 3) << name;
        return std::string(dos);
    };
    const std::string photos = alias("My Photos");
    const std::string photo = alias("My Photos/Holiday photo 2024.jpg");
    ASSERT_NE(photo, "C:\\My Photos\\Holiday photo 2024.jpg") << "an alias";
    std::string lower = photo;
    for (char& c : lower) {
        c = char(std::tolower(u8(c)));
    }
    const std::string bad_file = alias("bad \xFF name.txt");
    const std::string bad_dir = alias("bad \x01 dir");
    const std::string fits = alias(long_dir + "/" + std::string(16, 'F'));
    const std::string far = alias(long_dir + "/" + std::string(17, 'F'));
    const std::string far_dir = alias(long_dir);
    const struct {
        std::string dos;
        std::string mapped;
    } cases[] = {
        {"C:\\", "there C:/"},
        {"C:", "there C:/"},
        {"c:\\a.txt", "there C:/A.TXT"},
        {"C:\\A.TXT.", "there C:/A.TXT"},
        {photos, "there C:/My Photos"},
        {photo, "there C:/My Photos/Holiday photo 2024.jpg"},
        {lower, "there C:/My Photos/Holiday photo 2024.jpg"},
        {photos + "\\README.TXT", "there C:/My Photos/readme.txt"},
        {photos + "\\..\\A.TXT", "there C:/A.TXT"},
        {"C:\\..\\..\\A.TXT", "there C:/A.TXT"},
        {"C:\\.\\A.TXT", "there C:/A.TXT"},
        {"C:\\PHOTOS\\README.TXT", "there C:/My Photos/readme.txt"},
        {"C:\\INSIDE.TXT", "there C:/A.TXT"},
        {photos + "\\NEW.JPG", "new C:/My Photos/NEW.JPG"},
        {photos + "\\New photo", "new C:/My Photos/New photo"},
        {"C:\\NODIR\\NEW.JPG", "refused"},
        {"C:\\A.TXT\\X", "refused"},
        {"C:\\NEW?.TXT", "refused"},
        {"C:\\LOOP\\A.TXT", "refused"},
        {"C:\\OUT\\S.TXT", "refused"},
        // Links out of the drive are not there: new names, which nothing
        // can make over the link.
        {"C:\\OUT", "new C:/OUT"},
        {"C:\\LINK.TXT", "new C:/LINK.TXT"},
        {"C:\\.HIDDEN\\IN.TXT", "refused"},
        {"C:\\.hidden", "refused"},
        {"C:\\.NEW", "refused"},
        {"C:\\TOHIDDEN.TXT", "new C:/TOHIDDEN.TXT"},
        {bad_file, "refused"},
        {bad_dir + "\\F.TXT", "refused"},
        {bad_dir, "refused"},
        {far_dir, "there C:/" + long_dir},
        {fits, "there C:/" + long_dir + "/" + std::string(16, 'F')}, // 1,023 bytes
        {far, "refused"},                                            // 1,024 bytes
        {"C:\\" + std::string(255, 'N'), "new C:/" + std::string(255, 'N')},
        {"C:\\" + std::string(256, 'N'), "refused"},
        {"D:\\", "refused"},
        {own_letter + ":\\OWN.TXT", "refused"},
        {own_letter + ":\\", "refused"},
        {"C:/A.TXT", "refused"},
        {"", "refused"},
        {"\\A.TXT", "refused"},
        {"/etc/passwd", "refused"},
    };
    ASSERT_LT(far.size(), 100u) << "short DOS names";
    ASSERT_EQ(("C:/" + long_dir + "/" + std::string(17, 'F')).size(), 1024u);
    const auto before = tree_snapshot(root);
    for (bool read_only : {false, true}) {
        dos_set_read_only(2, read_only);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.dos + (read_only ? " (read-only)" : ""));
            EXPECT_EQ(xpath(c.dos), c.mapped);
        }
    }
    EXPECT_EQ(tree_snapshot(root), before) << "a lookup changes nothing";
    // A drive that shows hidden names finds them, and makes them.
    dos_set_hidden_shown(2, true);
    EXPECT_EQ(xpath("C:\\.hidden\\IN.TXT"), "there C:/.hidden/IN.TXT");
    EXPECT_EQ(xpath("C:\\TOHIDDEN.TXT"), "there C:/.hidden/IN.TXT");
    EXPECT_EQ(xpath("C:\\.NEW"), "new C:/.NEW");
    // This computer's own copies reach their own drive.
    EXPECT_EQ(xpath(own_letter + ":\\OWN.TXT", false), "there " + own_letter + ":/OWN.TXT");
    fs::remove_all(sibling);
    fs::remove_all(own);
}

// While this computer copies, the other computer may look a path up, as it
// may list: the lookup changes nothing.
TEST_F(NamesServiceTest, ALookupIsServedWhileThisComputerCopies) {
    make_file("A.TXT", "a");
    start_file_service();
    files_state().refuse_requests = 1;
    const auto served = [](u8 type) {
        return link_state().peer_service.serve(type, test_payload, put_xpath("C:\\A.TXT"));
    };
    EXPECT_EQ(served(REQ_XPATH), i16(XPATH_REPLY_FIXED + 9));
    EXPECT_STREQ(reinterpret_cast<const char*>(test_payload + XPATH_REPLY_FIXED), "C:/A.TXT");
    EXPECT_EQ(served(REQ_OPEN), -ERR_BUSY);
    files_state().refuse_requests = 0;
}

// This computer's own requests and the other computer's each work on a file
// of their own: whatever one side opens, creates or closes, classic or
// extended, while the other side has a file open for reading or writing,
// the other side's file stays open and comes out whole.
TEST_F(NamesServiceTest, EachComputersOpenFileIsItsOwn) {
    const std::string source(3000, 's');
    make_file("SOURCE.BIN", source);
    make_file("OTHER.BIN", "other");
    make_dir("dir");
    const struct {
        const char* name;
        std::function<i16(bool peer)> serve;
        i16 result;
    } meanwhile[] = {
        {"REQ_OPEN", [](bool peer) { return open_file("C:\\OTHER.BIN", peer); }, FILE_INFO_SIZE},
        {"REQ_CREATE", [](bool peer) { return create_file("C:\\NEW.BIN", 0, 3, peer); }, 0},
        {"REQ_CLOSE", [](bool peer) { return close_file(1, peer); }, 0},
        {"REQ_XGET", [](bool peer) { return xget("C:/OTHER.BIN", 4096, peer); },
         i16(XGET_REPLY_FIXED + 5)},
        {"REQ_XNEW whole", [](bool peer) { return xnew("C:/dir/new.txt", "new", {}, peer); },
         XNEW_REPLY_SIZE},
        {"REQ_XNEW more",
         [](bool peer) {
             XnewFacts f;
             f.flags = XNEW_MORE;
             f.size = 4;
             return xnew("C:/dir/more.txt", "", f, peer);
         },
         XNEW_REPLY_SIZE},
    };
    // The file one side has open: read, written by REQ_CREATE, or written
    // by REQ_XNEW; each is taken up, checked and closed after the other
    // side's request.
    enum Kind { READING, CREATED, NAMED };
    for (bool owner : {false, true}) {
        for (Kind kind : {READING, CREATED, NAMED}) {
            for (const auto& m : meanwhile) {
                SCOPED_TRACE(std::string(m.name) + (owner ? " by this computer" : " by the other") +
                             " into kind " + std::to_string(kind));
                const bool other = !owner;
                u32 crc = 0;
                if (kind == READING) {
                    ASSERT_EQ(open_file("C:\\SOURCE.BIN", owner), FILE_INFO_SIZE);
                    ASSERT_EQ(read_block(0, 1000, owner), 4 + 1000);
                } else if (kind == CREATED) {
                    ASSERT_EQ(create_file("C:\\OUT.BIN", 0, 8, owner, 0x6000, 0x5821), 0);
                    ASSERT_EQ(write_block(0, "firs", owner), 0);
                } else {
                    XnewFacts f;
                    f.flags = XNEW_MORE;
                    f.size = 8;
                    ASSERT_EQ(xnew("C:/dir/out.txt", "", f, owner), XNEW_REPLY_SIZE);
                    ASSERT_EQ(write_block(0, "firs", owner), 0);
                }

                EXPECT_EQ(m.serve(other), m.result);

                if (kind == READING) {
                    ASSERT_EQ(read_block(1000, 2000, owner), 4 + 2000);
                    EXPECT_EQ(std::string(reinterpret_cast<char*>(test_payload + 4), 2000),
                              source.substr(1000));
                    ASSERT_EQ(crc_range(0, 3000, &crc, owner), 4);
                    EXPECT_EQ(crc, crc_of(source));
                    EXPECT_EQ(close_file(0, owner), 0);
                    finish_service_files();
                    continue;
                }
                ASSERT_EQ(write_block(4, "tail", owner), 0);
                ASSERT_EQ(crc_range(0, 8, &crc, owner), 4);
                EXPECT_EQ(crc, crc_of("firstail"));
                EXPECT_EQ(close_file(1, owner), 0);
                const std::string written = kind == CREATED ? "OUT.BIN" : "dir/out.txt";
                EXPECT_EQ(file_bytes(written), "firstail");
                if (kind == NAMED) {
                    EXPECT_EQ(stat_of(written).mtime_ns, XnewFacts{}.mtime_ns);
                } else {
                    ASSERT_EQ(open_file("C:\\OUT.BIN", owner), FILE_INFO_SIZE);
                    EXPECT_EQ(get_u16(test_payload + 1), 0x6000) << "closed complete";
                }
                finish_service_files();
            }
        }
    }
}

} // namespace
