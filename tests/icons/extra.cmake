# The icons as the build lays them out for installing.
find_package(Qt6 REQUIRED COMPONENTS Gui)
target_link_libraries(test_icons PRIVATE Qt6::Gui)
add_dependencies(test_icons zl_icons)
