# The window tests drive the real windows.
include(${CMAKE_CURRENT_SOURCE_DIR}/window_test.cmake)
zl_window_test(test_${group})
