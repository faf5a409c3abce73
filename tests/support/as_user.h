#pragma once
#include <string>
#include <vector>

// Root may do what an ordinary user may not (open a terminal held
// exclusively, or one it has no permission for), so what a user meets is
// checked by running a test again as user nobody.

constexpr int AS_USER_NO_SETPRIV = 127;

// Runs this test program again as nobody, with only the tests that
// gtest_filter names and the same environment; returns that run's exit
// status, or AS_USER_NO_SETPRIV when setpriv is missing.
int rerun_as_nobody(const char* gtest_filter);

// argv run as nobody, with no settings and no home of its own; the caller
// checks that it runs as root, the one user that can start it so.
std::vector<std::string> as_nobody(const std::vector<std::string>& argv);
