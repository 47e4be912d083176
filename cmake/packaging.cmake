# Where `cmake --install` puts things, and the release packages CPack makes
# from that: a zip for Windows, a .tar.gz and a .deb for Linux.

include(GNUInstallDirs)
if(WIN32)
  # The zip a Windows user unpacks: the program and its README side by side.
  install(TARGETS circle-area RUNTIME DESTINATION .)
  install(FILES README.md DESTINATION .)
else()
  install(TARGETS circle-area RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  configure_file(man/circle-area.1.in circle-area.1 @ONLY)
  file(ARCHIVE_CREATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/circle-area.1.gz
       PATHS ${CMAKE_CURRENT_BINARY_DIR}/circle-area.1
       FORMAT raw COMPRESSION GZip)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/circle-area.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_CONTACT "circle-area maintainers")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_GENERATOR TGZ DEB)
  # Packages are named for the architecture they run on, by Debian's names;
  # a cross build's toolchain file says which.
  if(NOT CIRCLE_AREA_DEB_ARCH)
    execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE CIRCLE_AREA_DEB_ARCH
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT CIRCLE_AREA_DEB_ARCH)
    string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" CIRCLE_AREA_DEB_ARCH)
  endif()
  set(CPACK_SYSTEM_NAME linux-${CIRCLE_AREA_DEB_ARCH})
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${CIRCLE_AREA_DEB_ARCH})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # Dependencies come from what the program links: none when it is static.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
