# The window tests drive the real windows on Qt's offscreen platform, each
# test program with a private runtime directory.
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
target_link_libraries(test_${group} PRIVATE zl_gui Qt6::Test)
set(gui_runtime_dir ${CMAKE_CURRENT_BINARY_DIR}/${group}-runtime)
file(MAKE_DIRECTORY ${gui_runtime_dir})
file(CHMOD ${gui_runtime_dir} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
# The environment reaches both the listing of the tests and their runs.
set_target_properties(test_${group} PROPERTIES CROSSCOMPILING_EMULATOR
  "${CMAKE_COMMAND};-E;env;QT_QPA_PLATFORM=offscreen;XDG_RUNTIME_DIR=${gui_runtime_dir}")
