# liblz4 is the reference codec: blocks it makes must decode here too.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LZ4 REQUIRED IMPORTED_TARGET liblz4)
target_link_libraries(test_${group} PRIVATE PkgConfig::LZ4 zl_fuzz_harness)
