// A real full disk: a small tmpfs mounted in a private mount namespace.
#include "files/files_state.h"
#include "service_fixture.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Exercises the file service against a disk that really runs out: SetUp mounts a 64 KB tmpfs and
// makes it drive D:, and the tests write there through the service. Without root or a private
// mount namespace the tests are skipped, and mounted stays false so that TearDown has nothing to
// unmount. TearDown finishes the service's files first, then detaches the tmpfs, then lets the
// base fixture clean up.
class DiskFull : public ServiceTest {
  protected:
    std::string small;
    bool mounted = false;

    void SetUp() override {
        ServiceTest::SetUp();
        if (geteuid() != 0) {
            GTEST_SKIP() << "mounting a small tmpfs needs root";
        }
        // Marking the whole tree private keeps the new mount from propagating back to the host's
        // namespace.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr)) {
            GTEST_SKIP() << "no private mount namespace here";
        }
        small = host("small");
        ASSERT_EQ(mkdir(small.c_str(), 0755), 0);
        ASSERT_EQ(mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k"), 0);
        mounted = true;
        ASSERT_TRUE(dos_set_drive('D', small.c_str()));
    }

    void TearDown() override {
        finish_service_files();
        if (mounted) {
            umount2(small.c_str(), MNT_DETACH);
        }
        ServiceTest::TearDown();
    }
};

TEST_F(DiskFull, SpaceCheckRefusesMoreThanTheDiskHolds) {
    EXPECT_EQ(create_file("D:\\BIG.BIN", 0, 1000000), -ERR_DISK_FULL);
    EXPECT_EQ(peer_file().mode, 0);
    struct stat st {};
    ASSERT_EQ(stat((small + "/BIG.BIN").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
}

TEST_F(DiskFull, ShortWriteIsDiskFullAndTheFileStaysOpen) {
    ASSERT_EQ(create_file("D:\\FILL.BIN", 0, 32768), 0);
    std::string block(4096, 'z');
    i16 result = 0;
    u32 offset = 0;
    // At most 16 blocks of 4,096 bytes fit in 64 KB; offset also advances past the refused block.
    for (int i = 0; i < 40 && result == 0; ++i, offset += 4096) {
        result = write_block(offset, block);
    }
    EXPECT_EQ(result, -ERR_DISK_FULL);
    EXPECT_LT(offset, 40u * 4096);
    EXPECT_EQ(peer_file().mode, 2);
}

} // namespace
