# liblz4 is the codec the figures are set beside; the text payloads come
# from the repository's own sources.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LZ4 REQUIRED IMPORTED_TARGET liblz4)
target_link_libraries(${name} PRIVATE PkgConfig::LZ4)
target_compile_definitions(${name} PRIVATE ZL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
