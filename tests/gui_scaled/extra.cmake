# The window on a desktop scaled to 200 %: the window tests' fixture and
# main, with Qt scaling every window by two.
target_sources(test_${group} PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/gui/main.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/gui/window_fixture.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/gui/widest_rows.cpp)
include(${CMAKE_CURRENT_SOURCE_DIR}/window_test.cmake)
zl_window_test(test_${group} QT_SCALE_FACTOR=2)
