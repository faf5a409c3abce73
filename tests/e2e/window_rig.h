#pragma once
// This computer's window against a second computer running zoltlink-cli,
// joined by the virtual cable, on Qt's offscreen platform.
#include "support/cable.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

// The application object, made once and kept for the test program.
void application();
// A host path as this computer's DOS view names it (C: is /).
std::string dos_path(const std::string& host);
std::string contents(const std::string& path);
void write_file(const std::string& path, size_t size, char seed);

// Runs the main loop, calling step every 50 ms until it returns true (then
// the window is closed) or the bound passes. While a step runs (a copy
// started by it), watch is called every 20 ms instead.
bool run_until(const std::function<bool()>& step, int bound_s, const std::function<void()>& watch);

// For a step of run_until: keeps in connected the status line the
// connection was first told with (either side tells it once the leader's
// probe of the extended link is over); true once that is kept and the
// other computer's directory is listed.
bool connected_and_listed(std::string& connected);

// This computer's window at here, the other computer (zoltlink-cli) in
// there, which is its drive C:, joined by the cable.
class Window : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    bool start_other(const std::string& command);
    static std::string names(int pane);

    std::string top, here, there;
    Cable cable;
    Process other;
};
