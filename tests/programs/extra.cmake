add_dependencies(test_programs zoltlink-cli)
if(TARGET zoltlink)
  add_dependencies(test_programs zoltlink)
endif()
