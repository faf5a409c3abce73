// A copy is checked to its end: a destination changed or deleted on its
// computer during the copy is sent again from where it differs, one that
// keeps changing fails with its reason, and a source that changes during
// its copy fails the item instead of arriving longer than announced.
#include "support/copy_rig.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

// Runs real copies between the two sides of a rig and disturbs a file while the copy is under way.
// Four of the tests start the command on the left side and use wait_for_size to hold back until
// part of the destination exists; the last has a thread that disturbs the destination from before
// the copy starts. They then wait for the exit status and compare the last output line and the
// file that arrived. Where completion is judged by time, the source is set to 1000000000 first: a
// finished copy carries that time, a failed one must not.
constexpr int COPY_MS = 420000;
constexpr u32 KIB = 1024;

class CopyCheck : public ::testing::Test {
  protected:
    CopyRig rig;

    void SetUp() override {
        RigOptions options;
        // Slow enough for the test to act during the copy.
        options.max_baud = 115200;
        // A failure here makes gtest skip the test body but still run TearDown, so rig_stop is
        // also called on a rig that did not start.
        ASSERT_TRUE(rig_start(rig, options));
        make_directory(rig.right.drive + "/IN");
    }
    void TearDown() override { rig_stop(rig); }

    // Waits until the file holds more than bytes; false if the copy ended
    // or nothing came in time.
    static bool wait_for_size(Process& p, const std::string& path, long long bytes) {
        // 3000 rounds of at most 100 ms bound the wait to about five minutes. The size is looked
        // at before the process, so a copy that ends during the 100 ms gives false even if the
        // file has grown past the limit by then.
        for (int i = 0; i < 3000; ++i) {
            if (file_size(path) > bytes) {
                return true;
            }
            if (process_wait(p, 100) >= 0) {
                return false;
            }
        }
        return false;
    }
    // Opens without O_CREAT or O_TRUNC: the rest of the file stays as it is, and a missing file is
    // skipped silently, which the thread in the last test needs because it starts before the
    // destination exists.
    static void overwrite(const std::string& path, off_t at, const std::string& bytes) {
        int fd = open(path.c_str(), O_WRONLY);
        if (fd >= 0) {
            EXPECT_EQ(pwrite(fd, bytes.data(), bytes.size(), at), ssize_t(bytes.size()));
            close(fd);
        }
    }
};

TEST_F(CopyCheck, ADestinationChangedDuringTheCopyIsSentAgainFromWhereItDiffers) {
    const std::vector<u8> source = random_bytes(192 * KIB, 41);
    write_file(rig.left.drive + "/DATA.BIN", source);
    const std::string arrived = rig.right.drive + "/IN/DATA.BIN";
    Process p;
    ASSERT_TRUE(
        process_start(p, cli_command(rig.left, {"send", rig.left.drive + "/DATA.BIN", "C:\\IN"})));
    // More than 102400 of the 196608 bytes are there, so offset 40000 lies well inside what has
    // arrived while up to 94208 bytes are still to come.
    ASSERT_TRUE(wait_for_size(p, arrived, 100 * KIB));
    // Someone on the other computer writes into what has arrived.
    overwrite(arrived, 40000, "changed on its computer");
    EXPECT_EQ(process_wait(p, COPY_MS), 0) << p.err_text;
    EXPECT_EQ(last_line(p).rfind("Ready: 1 item, ", 0), 0u) << last_line(p);
    EXPECT_TRUE(read_file(arrived) == source);
}

TEST_F(CopyCheck, ADestinationDeletedDuringAReceiveIsMadeAgain) {
    const std::vector<u8> source = random_bytes(192 * KIB, 42);
    write_file(rig.right.drive + "/IN/DATA.BIN", source);
    set_mtime(rig.right.drive + "/IN/DATA.BIN", 1000000000);
    const std::string arrived = rig.left.drive + "/DATA.BIN";
    Process p;
    ASSERT_TRUE(
        process_start(p, cli_command(rig.left, {"receive", "C:\\IN\\DATA.BIN", rig.left.drive})));
    ASSERT_TRUE(wait_for_size(p, arrived, 100 * KIB));
    // On POSIX a file that is still open lives on without its name, so writing on through an old
    // descriptor would not bring the path back; the checks below need it to exist again.
    ASSERT_EQ(unlink(arrived.c_str()), 0);
    EXPECT_EQ(process_wait(p, COPY_MS), 0) << p.err_text;
    EXPECT_EQ(last_line(p).rfind("Ready: 1 item, ", 0), 0u) << last_line(p);
    EXPECT_TRUE(read_file(arrived) == source);
    EXPECT_EQ(mtime_of(arrived), 1000000000);
}

TEST_F(CopyCheck, ASourceThatGrowsDuringItsCopyFailsWithItsReason) {
    const std::string path = rig.left.drive + "/GROWS.BIN";
    const std::vector<u8> source = random_bytes(100000, 43);
    write_file(path, source);
    // An old time guarantees that the append below visibly changes it.
    set_mtime(path, 1000000000);
    const std::string arrived = rig.right.drive + "/IN/GROWS.BIN";
    Process p;
    ASSERT_TRUE(process_start(p, cli_command(rig.left, {"send", path, "C:\\IN"})));
    ASSERT_TRUE(wait_for_size(p, arrived, 30 * KIB));
    const std::string more(10000, 'm');
    // O_APPEND puts the 10000 bytes behind the announced 100000, making the source 110000 bytes
    // long while at least part of it may still be unsent.
    int fd = open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, more.data(), more.size()), ssize_t(more.size()));
    close(fd);
    EXPECT_EQ(process_wait(p, COPY_MS), 1) << p.err_text;
    EXPECT_EQ(last_line(p),
              "Some files could not be copied: GROWS.BIN changed while it was copied.");
    EXPECT_LE(file_size(arrived), 100000) << "never more than the size announced";
    EXPECT_NE(mtime_of(arrived), 1000000000) << "not marked complete";
}

TEST_F(CopyCheck, ASourceRewrittenWithTheSameSizeDuringItsCopyFailsWithItsReason) {
    const std::string path = rig.left.drive + "/SAME.BIN";
    write_file(path, random_bytes(100000, 44));
    // Without a time set in the past, a rewrite soon after the file's creation could leave a time
    // too close to tell apart, and the size stays 100000 throughout.
    set_mtime(path, 1000000000);
    const std::string arrived = rig.right.drive + "/IN/SAME.BIN";
    Process p;
    ASSERT_TRUE(process_start(p, cli_command(rig.left, {"send", path, "C:\\IN"})));
    ASSERT_TRUE(wait_for_size(p, arrived, 30 * KIB));
    // Rewritten at the start, already sent: only its time tells.
    overwrite(path, 0, std::string(1000, 'r'));
    EXPECT_EQ(process_wait(p, COPY_MS), 1) << p.err_text;
    EXPECT_EQ(last_line(p),
              "Some files could not be copied: SAME.BIN changed while it was copied.");
    EXPECT_NE(mtime_of(arrived), 1000000000) << "not marked complete";
}

TEST_F(CopyCheck, ADestinationThatKeepsChangingFailsWithItsReason) {
    const std::vector<u8> source = random_bytes(48 * KIB, 45);
    write_file(rig.left.drive + "/DATA.BIN", source);
    set_mtime(rig.left.drive + "/DATA.BIN", 1000000000);
    const std::string arrived = rig.right.drive + "/IN/DATA.BIN";
    std::atomic<bool> done{false};
    // No ASSERT may stand between here and the join: it would return from the test with the thread
    // still joinable, and destroying such a std::thread ends the whole program.
    std::thread meddler([&] {
        while (!done) {
            overwrite(arrived, 0, "meddled");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    Process p;
    int code = run_to_end(
        p, cli_command(rig.left, {"send", rig.left.drive + "/DATA.BIN", "C:\\IN"}), COPY_MS);
    // Set once the copy has ended, so the disturbance lasts through every attempt; the join then
    // comes before arrived and done, which the thread uses by reference, go out of scope.
    done = true;
    meddler.join();
    EXPECT_EQ(code, 1) << p.err_text;
    EXPECT_EQ(last_line(p), "Some files could not be copied: DATA.BIN did not match its source "
                            "after it was copied.");
    EXPECT_NE(mtime_of(arrived), 1000000000) << "not marked complete";
}

} // namespace
