# The frame receiver reads the link engine's "connected" flag; until the
# engine is part of the build, the harness defines it. Nothing here calls
# the harness, so it is linked whole for that one definition to be taken.
target_link_libraries(test_${group} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,zl_fuzz_harness>")
