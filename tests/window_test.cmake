# A test program that drives the real window on Qt's offscreen platform,
# with a private runtime directory; the environment reaches both the
# listing of its tests and their runs, with any further NAME=VALUE given.
function(zl_window_test target)
  find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
  target_link_libraries(${target} PRIVATE zl_gui Qt6::Test)
  set(runtime_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-runtime)
  file(MAKE_DIRECTORY ${runtime_dir})
  file(CHMOD ${runtime_dir} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR
    "${CMAKE_COMMAND};-E;env;QT_QPA_PLATFORM=offscreen;XDG_RUNTIME_DIR=${runtime_dir};${ARGN}")
endfunction()
