add_dependencies(test_e2e zoltlink-cli zoltlink-cable)

# The window front's two-computer test drives the real window.
include(${CMAKE_CURRENT_SOURCE_DIR}/window_test.cmake)
zl_window_test(test_${group})
