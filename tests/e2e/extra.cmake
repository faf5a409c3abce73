add_dependencies(test_e2e zoltlink-cli zoltlink-cable)
