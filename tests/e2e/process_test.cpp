// The child-process helper the two-computer tests are built on.
#include "support/process.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(Process, ReadsLinesStderrAndTheExitCode) {
    Process p;
    ASSERT_TRUE(process_start(
        p, {"/bin/sh", "-c", "echo one; echo skipped; echo two; printf 'err\\n' >&2; exit 3"}));
    std::string line;
    ASSERT_TRUE(process_next_line(p, line, 5000));
    EXPECT_EQ(line, "one");
    // "skipped" does not start with "tw", so the wait reads past it. It still ends up in p.lines,
    // which keeps the lines that were passed over too.
    ASSERT_TRUE(process_wait_line(p, "tw", 5000, &line));
    EXPECT_EQ(line, "two");
    EXPECT_FALSE(process_next_line(p, line, 5000)); // stdout has ended
    EXPECT_EQ(process_wait(p, 5000), 3);
    EXPECT_EQ(p.err_text, "err\n");
    EXPECT_EQ(p.lines, (std::vector<std::string>{"one", "skipped", "two"}));
    EXPECT_EQ(process_stop(p, 1000), 3);
}

TEST(Process, ReadsStderrLineByLineApartFromStdout) {
    Process p;
    ASSERT_TRUE(process_start(p, {"/bin/sh", "-c",
                                  "echo data; printf 'status one\\n' >&2; sleep 0.2; "
                                  "printf 'status two\\npart' >&2"}));
    std::string line;
    // The prefix reaches as far as the "t" because "status one" would also match "status ".
    ASSERT_TRUE(process_wait_line(p, "status t", 5000, &line, Stream::err));
    EXPECT_EQ(line, "status two");
    EXPECT_FALSE(process_next_line(p, line, 5000, Stream::err)); // stderr has ended
    EXPECT_EQ(process_wait(p, 5000), 0);
    EXPECT_EQ(p.err_lines, (std::vector<std::string>{"status one", "status two"}));
    // The last output has no newline, so it is never handed out as a line. It stays in err_partial
    // and counts in err_text.
    EXPECT_EQ(p.err_partial, "part");
    EXPECT_EQ(p.err_text, "status one\nstatus two\npart");
    EXPECT_EQ(p.lines, std::vector<std::string>{"data"});
}

TEST(Process, WaitsAreBoundedAndStopForcesAnEnd) {
    Process p;
    // An ignored signal stays ignored across exec, so sleep does not react to SIGTERM either. The
    // "up" line shows that the trap is set.
    ASSERT_TRUE(process_start(p, {"/bin/sh", "-c", "trap '' TERM; echo up; exec sleep 30"}));
    ASSERT_TRUE(process_wait_line(p, "up", 5000));
    auto start = Clock::now();
    std::string line;
    EXPECT_FALSE(process_next_line(p, line, 200));
    EXPECT_EQ(process_wait(p, 200), -1);
    // Two waits of 200 ms make 0.4 seconds; the limit leaves 10 ms for rounding.
    EXPECT_GE(seconds_since(start), 0.39);
    // It ignores SIGTERM, so only the SIGKILL after the grace time ends it.
    EXPECT_EQ(process_stop(p, 300), 128 + 9);
    EXPECT_LT(seconds_since(start), 5);
}

TEST(Process, AMissingProgramExitsWith127) {
    Process p;
    // The start itself succeeds. The missing program shows only in the exit code, 127 as in a
    // shell.
    ASSERT_TRUE(process_start(p, {"/nonexistent/program"}));
    EXPECT_EQ(process_wait(p, 5000), 127);
}

} // namespace
