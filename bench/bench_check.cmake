# The check benchmark runs both computers over the virtual cable.
target_link_libraries(bench_check PRIVATE zl_test_support)
add_dependencies(bench_check zoltlink-cli)
