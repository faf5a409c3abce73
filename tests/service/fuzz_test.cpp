// Random requests from either side on a small tree: every reply stays
// within the payload, and nothing beside the tree changes.
#include "link/extension.h"
#include "service_fixture.h"
#include "support/test_payload.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <random>

namespace {

namespace fs = std::filesystem;

// Where the path sits in each request type's payload, REQ_LIST first; -1
// for types without one.
constexpr int PATH_OFFSET[] = {3, 0, -1, -1, 13, -1, -1, 0, -1};

// Keeps a second tree next to the drive's directory, under a name that a path can only reach by
// climbing out with "..". The tests compare snapshots of it, so a request that escapes shows as a
// changed file.
class ServiceFuzz : public ServiceTest {
  protected:
    std::string sibling; // beside drive C:'s directory, out of its reach

    void SetUp() override {
        ServiceTest::SetUp();
        sibling = root + "-sibling";
        fs::create_directories(sibling + "/INNER");
        make_dir("DIR");
        // Longer than two 4,096-byte blocks, so offsets drawn below 12,000 fall both inside the
        // file and past its end.
        make_file("A.TXT", std::string(9000, 'a'));
        make_file("DIR/B.BIN", std::string(100, 'b'));
        std::ofstream(sibling + "/S.TXT") << "sibling";
        std::ofstream(sibling + "/INNER/T.TXT") << "inner";
    }

    void TearDown() override {
        ServiceTest::TearDown();
        fs::remove_all(sibling);
    }
};

TEST_F(ServiceFuzz, RandomRequestsStayInsideTheTreeAndThePayload) {
    // A directory of the same parent, so one step up from the drive's root would land in it.
    const std::string out = "..\\" + fs::path(sibling).filename().string();
    const std::string paths[] = {"",
                                 "C:\\",
                                 "C:\\A.TXT",
                                 "C:\\DIR",
                                 "C:\\DIR\\B.BIN",
                                 "C:\\NEW.BIN",
                                 "C:\\DIR\\NEWDIR",
                                 "C:\\DIR\\NEWDIR\\F.TXT",
                                 "C:\\" + out + "\\S.TXT",
                                 "C:\\" + out + "\\INNER",
                                 "C:\\" + out + "\\NEW.TXT",
                                 "C:\\DIR\\..\\" + out + "\\INNER\\T.TXT",
                                 "C:\\A.TXT\\X",
                                 "C:\\CON",
                                 "C:DIR",
                                 "\\\\host\\share",
                                 "D:\\X",
                                 "C:\\*.*",
                                 "C:\\DIR\\\\B.BIN"};
    const auto before = tree_snapshot(sibling);
    // The fixed seed repeats the same requests on each run, so the index printed by a failed
    // assertion identifies one request.
    std::mt19937 rng(0x5A17);
    for (int i = 0; i < 100000; ++i) {
        // Nine in ten are one of the nine classic types; the rest are an arbitrary byte, which may
        // be no request at all.
        u8 type = rng() % 10 ? u8(REQ_LIST + rng() % 9) : u8(rng());
        u16 length = rng() % 2 ? u16(rng() % 32) : u16(rng() % (MAX_PAYLOAD + 1));
        for (u16 at = 0; at < length; ++at) {
            test_payload[at] = u8(rng());
        }
        bool known = type >= REQ_LIST && type <= REQ_CURDIR;
        // known comes first because an arbitrary type would index outside PATH_OFFSET. One in four
        // keeps its random bytes where the path belongs.
        if (known && PATH_OFFSET[type - REQ_LIST] >= 0 && rng() % 4) {
            u16 at = u16(PATH_OFFSET[type - REQ_LIST]);
            // Up to two stray bytes may follow the path.
            length = u16(with_path(at, paths[rng() % std::size(paths)].c_str()) + rng() % 3);
        }
        // Mostly offsets and counts near the files, so that requests find
        // data; writes never make sparse giants.
        bool writes = type == REQ_CREATE || type == REQ_WRITE;
        bool reads = type == REQ_READ || type == REQ_CRC;
        // A 32-bit offset and a 16-bit count take six bytes. They end before byte 13, where
        // REQ_CREATE's path begins, so the path just placed survives.
        if (length >= 6 && (writes || (reads && rng() % 4))) {
            put_u32(test_payload, rng() % 12000);
            put_u16(test_payload + 4, u16(rng() % 12000));
        }
        // REQ_CREATE has a 32-bit size at byte 4; this replaces the 16-bit count, which would
        // leave the upper half random.
        if (length >= 8 && type == REQ_CREATE) {
            put_u32(test_payload + 4, rng() % 20000);
        }
        i16 result = serve_request(type, test_payload, length, rng() % 2);
        ASSERT_GE(result, -ERR_DISK_FULL) << i;
        // A read answers a 4-byte prefix and at most 4,096 bytes, hence 4,100.
        ASSERT_LE(result, type == REQ_LIST ? 4096 : 4100) << i;
    }
    // Only the sibling is compared, since requests may well change drive C: itself.
    EXPECT_EQ(tree_snapshot(sibling), before);
}

// The same through the extended requests while names are in force, with
// the classic blocks that follow them: fields near the files and the
// paths' extended forms (DOS forms for REQ_XPATH), mostly well formed.
TEST_F(ServiceFuzz, RandomExtendedRequestsStayInsideTheTreeAndThePayload) {
    link_state().connected = 1;
    // Without names in force the other computer's extended requests would all be refused, and half
    // of the loop would test nothing more. Large blocks stay off, which keeps the 4,100 limit
    // below valid.
    link_state().extension.in_force = 1;
    link_state().extension.features = EXT_NAMES | EXT_SMALL_FILES;
    const std::string out = fs::path(sibling).filename().string();
    const std::string paths[] = {"",
                                 "C:",
                                 "C:/",
                                 "C:/A.TXT",
                                 "C:/DIR",
                                 "C:/DIR/B.BIN",
                                 "C:/New file ☃.bin",
                                 "C:/DIR/New dir",
                                 "C:/DIR/New dir/F.TXT",
                                 "C:/../" + out + "/S.TXT",
                                 "C:/DIR/../../" + out + "/INNER",
                                 "C:/DIR/..",
                                 "C:/A.TXT/X",
                                 "C:/\xFF",
                                 "C:\\A.TXT",
                                 "C:\\DIR\\..\\..\\" + out + "\\S.TXT",
                                 "C:\\DIR\\NEW DIR\\F.TXT",
                                 "D:/X",
                                 "C:/DIR//B.BIN"};
    const u8 types[] = {REQ_XLIST, REQ_XGET, REQ_XNEW,  REQ_XPATH,
                        REQ_READ,  REQ_CRC,  REQ_WRITE, REQ_CLOSE};
    // Runs parallel to the first four entries of types, so it may be indexed only while kind is
    // below 4.
    const u16 path_at[] = {XLIST_FIXED_LENGTH, XGET_FIXED_LENGTH, XNEW_FIXED_LENGTH, 0};
    const auto before = tree_snapshot(sibling);
    std::mt19937 rng(0x5A18);
    for (int i = 0; i < 100000; ++i) {
        const size_t kind = rng() % std::size(types);
        const u8 type = types[kind];
        u16 length = rng() % 2 ? u16(rng() % 64) : u16(rng() % (MAX_PAYLOAD + 1));
        for (u16 at = 0; at < length; ++at) {
            test_payload[at] = u8(rng());
        }
        if (kind < 4 && rng() % 4) {
            // Fields near the files: small sizes and offsets, known flags.
            put_u32(test_payload, rng() % 12000);
            // Comes after the general 32-bit field, which covers byte 0 where REQ_XNEW has its
            // flags. The CRC is left as it lies, so a whole file rarely passes, while directories
            // and files to be continued can.
            if (type == REQ_XNEW) {
                test_payload[0] = u8(rng() % 8);
                put_u64(test_payload + 3, rng() % 4 ? 0 : rng() % 12000);
                put_u64(test_payload + 11, rng() % 5000);
            }
            const std::string& path = paths[rng() % std::size(paths)];
            if (type == REQ_XNEW) {
                // The length field has to agree with the path, or the request would be refused for
                // the mismatch alone.
                put_u16(test_payload + 31, u16(path.size()));
            }
            // The product is zero in at least a third of the draws, so the path then ends the
            // payload exactly; otherwise up to 98 bytes follow it.
            length = u16(with_path(path_at[kind], path.c_str()) + rng() % 3 * (rng() % 50));
        } else if (length >= 6 && kind >= 4) {
            // These types carry no path and work on whatever file an earlier REQ_XGET or REQ_XNEW
            // left open for the same side.
            put_u32(test_payload, rng() % 12000);
            put_u16(test_payload + 4, u16(rng() % 12000));
        }
        const i16 result = serve_request(type, test_payload, length, rng() % 2);
        ASSERT_GE(result, -ERR_DISK_FULL) << i;
        // A path reply is a status byte, a 16-bit length, a path of at most 1,023 bytes and its
        // terminator: 1 + 2 + 1,023 + 1 = 1,027.
        ASSERT_LE(result, type == REQ_XLIST ? 4096 : type == REQ_XPATH ? 1027 : 4100) << i;
    }
    EXPECT_EQ(tree_snapshot(sibling), before);
}

} // namespace
