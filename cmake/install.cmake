# What `cmake --install` puts in place: the three programs, and for the
# window its desktop entry, the icon at every size of the hicolor theme and
# the software centre's description; the manuals and the shell completion.
# Files made at build time are laid out under share/ of the build directory
# as they will be installed.

foreach(program zoltlink zoltlink-cli zoltlink-cable)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # A stripped install (cpack's) also drops the compiler's notes, as
    # Debian's dh_strip does.
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
          COMMAND_ERROR_IS_FATAL ANY)
      endif()")
  endif()
endforeach()

set(zl_res ${PROJECT_SOURCE_DIR}/src/res)
set(zl_share ${PROJECT_BINARY_DIR}/share)

# Manuals, compressed as Debian ships them: gzip -n leaves out the name
# and time, so the same page gives the same bytes.
set(man_pages zoltlink-cli zoltlink-cable)
if(ZL_GUI)
  list(APPEND man_pages zoltlink)
endif()
set(man_files)
foreach(page ${man_pages})
  set(compressed ${zl_share}/man/man1/${page}.1.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${zl_share}/man/man1
    COMMAND gzip -9 -n -c ${zl_res}/man/${page}.1 > ${compressed}
    DEPENDS ${zl_res}/man/${page}.1
    VERBATIM)
  list(APPEND man_files ${compressed})
endforeach()
add_custom_target(zl_man_pages ALL DEPENDS ${man_files})
install(FILES ${man_files} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# bash-completion finds each program's completion by the program's name.
set(completions zoltlink-cli zoltlink-cable)
if(ZL_GUI)
  list(APPEND completions zoltlink)
endif()
list(TRANSFORM completions PREPEND ${zl_res}/completion/)
install(FILES ${completions} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# The licence, as Debian keeps one for every package, and the changes of
# each version (a package without a Debian revision keeps them as
# changelog.gz).
install(FILES ${zl_res}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zoltlink)
set(changelog ${zl_share}/doc/zoltlink/changelog.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${zl_share}/doc/zoltlink
  COMMAND gzip -9 -n -c ${zl_res}/changelog > ${changelog}
  DEPENDS ${zl_res}/changelog
  VERBATIM)
add_custom_target(zl_changelog ALL DEPENDS ${changelog})
install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zoltlink)

if(ZL_GUI)
  # Each icon is a drawing enlarged by whole pixels, so the pixel art stays
  # sharp; make_icons picks the drawing for each size.
  find_package(Qt6 REQUIRED COMPONENTS Gui)
  add_executable(zl_make_icons ${zl_res}/make_icons.cpp)
  target_include_directories(zl_make_icons PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(zl_make_icons PRIVATE Qt6::Gui)
  set(icon_sizes 16 32 48 64 128 256)
  set(icon_files)
  foreach(size ${icon_sizes})
    list(APPEND icon_files ${zl_share}/icons/hicolor/${size}x${size}/apps/zoltlink.png)
  endforeach()
  # Qt keeps some allocations to the end of a process, which a sanitizer
  # build would report as leaks and so fail the build.
  add_custom_command(OUTPUT ${icon_files}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen
            $<TARGET_FILE:zl_make_icons> ${zl_share}/icons/hicolor ${icon_sizes}
    DEPENDS zl_make_icons
    VERBATIM)
  add_custom_target(zl_icons ALL DEPENDS ${icon_files})
  install(DIRECTORY ${zl_share}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

  install(FILES ${zl_res}/zoltlink.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${zl_res}/zoltlink.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
          RENAME org.example.ZoltLink.metainfo.xml)
endif()

# Serving as a service: the system's unit and the user's, the user the
# system's runs as (made by systemd-sysusers, which the package's postinst
# runs), and the udev rule that starts one for an adapter, as an example.
install(FILES ${zl_res}/systemd/zoltlink-serve@.service DESTINATION lib/systemd/system)
install(FILES ${zl_res}/systemd/user/zoltlink-serve@.service DESTINATION lib/systemd/user)
install(FILES ${zl_res}/systemd/zoltlink.sysusers DESTINATION lib/sysusers.d RENAME zoltlink.conf)
install(FILES ${zl_res}/systemd/70-zoltlink.rules
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zoltlink/examples)
