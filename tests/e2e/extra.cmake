add_dependencies(test_e2e zoltlink-cli zoltlink-cable)

# The window front's two-computer test drives the real window on Qt's
# offscreen platform, with a private runtime directory.
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
target_link_libraries(test_${group} PRIVATE zl_gui Qt6::Test)
set(e2e_runtime_dir ${CMAKE_CURRENT_BINARY_DIR}/${group}-runtime)
file(MAKE_DIRECTORY ${e2e_runtime_dir})
file(CHMOD ${e2e_runtime_dir} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set_target_properties(test_${group} PROPERTIES CROSSCOMPILING_EMULATOR
  "${CMAKE_COMMAND};-E;env;QT_QPA_PLATFORM=offscreen;XDG_RUNTIME_DIR=${e2e_runtime_dir}")
