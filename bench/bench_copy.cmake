# The copy benchmark runs both computers and ZMODEM over the virtual cable.
target_link_libraries(bench_copy PRIVATE zl_test_support)
add_dependencies(bench_copy zoltlink-cli)
