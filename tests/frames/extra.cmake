target_link_libraries(test_${group} PRIVATE zl_fuzz_harness)
