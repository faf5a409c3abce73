#pragma once
// Root may do what an ordinary user may not (open a terminal held
// exclusively, or one it has no permission for), so what a user meets is
// checked by running a test again as user nobody.

constexpr int AS_USER_NO_SETPRIV = 127;

// Runs this test program again as nobody, with only the tests that
// gtest_filter names and the same environment; returns that run's exit
// status, or AS_USER_NO_SETPRIV when setpriv is missing.
int rerun_as_nobody(const char* gtest_filter);
