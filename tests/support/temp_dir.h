#pragma once
// A fixture with a fresh temporary directory, removed with all in it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class TempDir : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        char pattern[] = "/tmp/zl-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
};
