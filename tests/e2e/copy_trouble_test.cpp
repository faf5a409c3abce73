// Copies that meet trouble: a pulled plug, a stop, a full disk, a noisy
// line. Each ends as the user was told, and the next copy goes on from
// where the last one stopped.
#include "support/copy_rig.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

namespace {

constexpr int COPY_MS = 420000;
constexpr u32 MIB = 1 << 20;

class CopyTrouble : public ::testing::Test {
  protected:
    CopyRig rig;
    std::vector<u8> source = random_bytes(MIB, 21);

    void start(const RigOptions& options = {}) {
        ASSERT_TRUE(rig_start(rig, options));
        make_directory(rig.right.drive + "/IN");
        write_file(rig.left.drive + "/DATA.BIN", source);
    }
    void TearDown() override { rig_stop(rig); }

    std::string arrived() const { return rig.right.drive + "/IN/DATA.BIN"; }
    std::vector<std::string> send_command() const {
        return cli_command(rig.left, {"send", rig.left.drive + "/DATA.BIN", "C:\\IN"});
    }

    // Waits until the destination holds more than bytes; false if the copy
    // ended or nothing came in time.
    bool wait_for_arrival(Process& p, long long bytes) {
        for (int i = 0; i < 3000; ++i) {
            if (file_size(arrived()) > bytes) {
                return true;
            }
            if (process_wait(p, 100) >= 0) {
                return false;
            }
        }
        return false;
    }
};

TEST_F(CopyTrouble, APulledPlugIsWaitedOut) {
    RigOptions options;
    options.max_baud = 0; // the edition's own top rate, 57,600
    start(options);
    // The first three quarters are there already: they are only compared.
    write_file(arrived(), {source.begin(), source.begin() + 3 * MIB / 4});
    Process p;
    ASSERT_TRUE(process_start(p, send_command()));
    ASSERT_TRUE(wait_for_arrival(p, 3 * MIB / 4 + 64 * 1024)) << p.err_text;
    ASSERT_TRUE(cable_unplug(rig.cable));
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ASSERT_TRUE(cable_plug(rig.cable));
    EXPECT_EQ(process_wait(p, COPY_MS), 0) << p.err_text;
    EXPECT_EQ(last_line(p).rfind("Ready: 1 item, 1.0 MB in ", 0), 0u) << last_line(p);
    EXPECT_TRUE(read_file(arrived()) == source);
    // While the request went unanswered, a line said so.
    EXPECT_NE(p.err_text.find("\nWaiting for the other computer to answer on COM1 (" +
                              rig.left.port + ")...\n"),
              std::string::npos)
        << p.err_text;
}

TEST_F(CopyTrouble, StopEndsTheCopyAndTheNextGoesOnFromThere) {
    start();
    Process p;
    ASSERT_TRUE(process_start(p, send_command()));
    ASSERT_TRUE(wait_for_arrival(p, 3 * MIB / 8)) << p.err_text;
    process_signal(p, SIGINT);
    EXPECT_EQ(process_wait(p, COPY_MS), 5);
    EXPECT_EQ(last_line(p), "Stopped. Copy again to go on where it stopped.");
    long long stopped_at = file_size(arrived());
    EXPECT_GT(stopped_at, 3 * MIB / 8);
    EXPECT_LT(stopped_at, MIB);

    Process again;
    EXPECT_EQ(run_to_end(again, send_command(), COPY_MS), 0) << again.err_text;
    EXPECT_EQ(last_line(again).rfind("Ready: 1 item, ", 0), 0u) << last_line(again);
    EXPECT_TRUE(read_file(arrived()) == source);
    rig_stop(rig);
    // Sent again from the start, the two copies would carry 1.37 MiB.
    EXPECT_LT(rig.cable.a_to_b.carried, MIB + MIB / 8);
}

TEST_F(CopyTrouble, AFullDiskEndsTheCopyWhereWritingStopped) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "a small disk needs a tmpfs mount";
    }
    start();
    std::string small = rig.right.drive + "/IN";
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k") != 0) {
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    }
    write_file(arrived(), {source.begin(), source.begin() + 65536});
    Process p;
    int code = run_to_end(p, send_command(), COPY_MS);
    long long left_at = file_size(arrived());
    umount(small.c_str());
    EXPECT_EQ(code, 4) << p.err_text;
    EXPECT_EQ(last_line(p), "The disk is full.");
    EXPECT_EQ(left_at, 65536);
}

TEST_F(CopyTrouble, ANoisyLineStillDeliversEveryByte) {
    RigOptions options;
    options.cable.noise = 0.0005;
    // Every spoilt frame costs a pause before it is sent again: text, which
    // compresses, keeps the number of frames and the test's time down.
    source = random_text(MIB, 22);
    start(options);
    Process p;
    EXPECT_EQ(run_to_end(p, send_command(), COPY_MS), 0) << p.err_text;
    EXPECT_EQ(last_line(p).rfind("Ready: 1 item, ", 0), 0u) << last_line(p);
    EXPECT_TRUE(read_file(arrived()) == source);
}

// At 1e-3 errors a byte a 4 KB block crosses whole one time in fifty: the
// copy keeps the connection and finishes in blocks the line carries.
TEST_F(CopyTrouble, RandomBytesCrossALineThatSpoilsOneByteInAThousand) {
    RigOptions options;
    options.max_baud = 115200;
    options.cable.noise = 0.001;
    source = random_bytes(64 << 10, 23);
    start(options);
    Process p;
    EXPECT_EQ(run_to_end(p, send_command(), COPY_MS), 0) << p.err_text;
    EXPECT_EQ(last_line(p).rfind("Ready: 1 item, ", 0), 0u) << last_line(p);
    EXPECT_TRUE(read_file(arrived()) == source);
}

} // namespace
