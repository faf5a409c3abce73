#pragma once
// This test process as the other computer on the cable's far end, while
// zoltlink-cli runs on the near end: what it serves can be anything the
// test registers, or the file service over faults put in by the test.
// Each computer has its settings and its drive C: under dir, in "here"
// (zoltlink-cli's) and "there" (this process's): dir/here/disk is
// zoltlink-cli's C:, dir/there/disk this process's.
#include "support/cable.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class ServedHere : public ::testing::Test {
  protected:
    Cable cable;
    std::string dir;

    void SetUp() override;
    void TearDown() override;

    // Runs zoltlink-cli here with the arguments while this process serves
    // it as the other computer; its exit code.
    int run_here(Process& p, const std::vector<std::string>& args);
    // Everything it wrote: the data on stdout, then what it said on stderr.
    static std::string output(const Process& p);
};
