// Both computers start a copy to each other at the same moment: each answers
// the other's file requests as busy while it copies, waits for the other
// with its own refusal lifted, and ends with one of the two reports.
#include "files/files_state.h"
#include "support/copy_rig.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int COPY_MS = 300000;
constexpr u32 SIZE = 256 * 1024;
const char* const BUSY_REPORT = "The other computer is copying. Try again when it is ready.";

struct Direction {
    RigSide* from;
    RigSide* to;
    std::vector<u8> bytes;
    Process p;
    std::string source() const { return from->drive + "/OUT.BIN"; }
    std::string arrived() const { return to->drive + "/IN/OUT.BIN"; }
    std::vector<std::string> command() const {
        return cli_command(*from, {"send", source(), "C:\\IN"});
    }
};

TEST(CopyBothWays, EachEndsWithItsReportAndAGivenUpCopyGoesOnLater) {
    CopyRig rig;
    RigOptions options;
    options.right_serves = false;
    ASSERT_TRUE(rig_start(rig, options));
    Direction ways[2] = {{&rig.left, &rig.right, random_bytes(SIZE, 31), {}},
                         {&rig.right, &rig.left, random_bytes(SIZE, 32), {}}};
    for (Direction& w : ways) {
        make_directory(w.to->drive + "/IN");
        write_file(w.source(), w.bytes);
    }
    for (Direction& w : ways) {
        ASSERT_TRUE(process_start(w.p, w.command()));
    }
    // A computer whose copy has ended serves on, so that the other one's
    // copy, waiting for the link, can go on.
    Process servers[2];
    int codes[2] = {-1, -1};
    for (int waited = 0; waited < COPY_MS && (codes[0] < 0 || codes[1] < 0); waited += 100) {
        for (int i = 0; i < 2; ++i) {
            if (codes[i] < 0 && (codes[i] = process_wait(ways[i].p, 50)) >= 0) {
                ASSERT_TRUE(process_start(servers[i], cli_command(*ways[i].from, {"serve"})));
            }
        }
    }
    for (int i = 0; i < 2; ++i) {
        Direction& w = ways[i];
        std::string report = last_line(w.p);
        if (codes[i] == 0) {
            EXPECT_EQ(report.rfind("Ready: 1 item, ", 0), 0u) << report;
            EXPECT_TRUE(read_file(w.arrived()) == w.bytes);
        } else {
            EXPECT_EQ(codes[i], 6) << w.p.err_text;
            EXPECT_EQ(report, BUSY_REPORT);
        }
    }
    // One at a time, with the other computer serving, each copy completes.
    for (int i = 0; i < 2; ++i) {
        process_stop(servers[0], 10000);
        process_stop(servers[1], 10000);
        Direction& w = ways[i];
        ASSERT_TRUE(process_start(servers[1 - i], cli_command(*w.to, {"serve"})));
        Process again;
        EXPECT_EQ(run_to_end(again, w.command(), COPY_MS), 0) << again.err_text;
        EXPECT_TRUE(read_file(w.arrived()) == w.bytes);
    }
    process_stop(servers[0], 10000);
    process_stop(servers[1], 10000);
    rig_stop(rig);
}

} // namespace
