# The window bench runs the real window on Qt's offscreen platform.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
target_link_libraries(${name} PRIVATE zl_gui zl_test_support)
target_compile_definitions(${name} PRIVATE ZL_BINARY_DIR="${PROJECT_BINARY_DIR}")
add_dependencies(${name} zoltlink-cli zoltlink-cable)
