# `cpack -G DEB` in the build directory makes the Debian package of what
# cmake/install.cmake installs. dpkg-shlibdeps computes its dependencies
# from the programs' shared libraries.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zoltlink)
set(CPACK_PACKAGE_VENDOR "ZOLT")
set(CPACK_PACKAGE_CONTACT "ZOLT Link maintainers <maintainers@users.noreply.c-seed-2774938d.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "copy files between two computers over a serial null-modem cable")
set(CPACK_PACKAGE_DESCRIPTION
  "ZOLT Link copies files between two computers joined by a serial null-modem
cable; the other computer runs ZOLT Link for MS-DOS, Windows 3.1, 9x/XP or
11. Blocks of 32 KB are compared by CRC-32 on both sides before they are
sent, so an interrupted copy resumes and an identical file is skipped.

The package holds the window (zoltlink), the same link and file service
without a window (zoltlink-cli), and a virtual null-modem cable between two
pseudo-terminals for trying it on one machine (zoltlink-cable).")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://zoltlink.example.org/")
# postinst makes the system user of zoltlink-serve@.service.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/src/res/systemd/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
