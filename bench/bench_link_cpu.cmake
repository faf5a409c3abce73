target_link_libraries(bench_link_cpu PRIVATE zl_test_support)
target_compile_definitions(bench_link_cpu PRIVATE ZL_BINARY_DIR="${PROJECT_BINARY_DIR}")
add_dependencies(bench_link_cpu zoltlink-cli zoltlink-cable)
