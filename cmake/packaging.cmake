# SPDX-License-Identifier: MIT
# Where `cmake --install` puts things, and the release packages CPack makes
# from that: a zip for Windows, a .tar.gz and a .deb for Linux.

include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/release.cmake)

# A README for the packages' readers, made from its source in the tree: its
# first line, the licence tag, is for the tree and is left out.  Further
# arguments go to file(CONFIGURE), e.g. NEWLINE_STYLE CRLF.
function(circle_area_readme source output)
  file(READ ${source} text)
  string(REGEX REPLACE "^[^\n]*SPDX-License-Identifier:[^\n]*\n" "" text "${text}")
  file(CONFIGURE OUTPUT ${output} CONTENT "${text}" @ONLY ${ARGN})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()

if(WIN32)
  # The zip a Windows user unpacks: the program, a README on running it and
  # the licence, as text files with Windows' line ends.
  circle_area_readme(windows/README.txt.in README.txt NEWLINE_STYLE CRLF)
  configure_file(LICENSE LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(TARGETS circle-area RUNTIME DESTINATION .)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt
          DESTINATION .)
else()
  # CMake makes the folders that an install needs with the modes the
  # installer's umask leaves (0700 under umask 0077).  This code, run before
  # an install rule, makes the folders of ${destination} (under the install
  # prefix where it is relative) first, 0755, where they are not there yet;
  # folders that are there stay as they are.  It leaves ${path} at the last.
  set(folders_code [[
    if(NOT IS_ABSOLUTE "${destination}")
      set(destination "${CMAKE_INSTALL_PREFIX}/${destination}")
    endif()
    set(path "$ENV{DESTDIR}")
    string(REGEX MATCHALL "[^/]+" names "${destination}")
    foreach(name IN LISTS names)
      string(APPEND path "/${name}")
      if(NOT IS_DIRECTORY "${path}")
        file(MAKE_DIRECTORY "${path}")
        file(CHMOD "${path}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
             GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
      endif()
    endforeach()]])
  # install(), with its DESTINATION's folders made first as above, in its
  # COMPONENT.
  function(circle_area_install)
    cmake_parse_arguments(PARSE_ARGV 0 rule "" "DESTINATION;COMPONENT" "")
    set(component)
    if(rule_COMPONENT)
      set(component COMPONENT ${rule_COMPONENT})
    endif()
    install(CODE "set(destination [==[${rule_DESTINATION}]==])\n${folders_code}" ${component})
    install(${ARGN})
  endfunction()

  circle_area_install(TARGETS circle-area RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Stripped for the packages as Debian strips its programs: the compilers'
  # names in .comment go too.
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:circle-area>\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()")
  circle_area_install(FILES ${CMAKE_CURRENT_BINARY_DIR}/circle-area.1.gz
                      DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # The README for someone who has the program, not its source: no links
  # into a source tree and no steps to build.
  circle_area_readme(docs/installed-readme.md installed/README.md)
  circle_area_install(FILES ${CMAKE_CURRENT_BINARY_DIR}/installed/README.md
                      ${CMAKE_CURRENT_BINARY_DIR}/debian/copyright
                      ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz
                      DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # Not in the .deb (cmake/cpack-options.cmake), where Debian's copyright
  # file holds the licence and a second copy is one too many.
  circle_area_install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT licence)
  # Only the .deb holds a lintian override, and only where it is needed,
  # elsewhere it would be a stray folder that nothing reads: a program
  # linked statically is meant to be, and cmake/lintian/ says why for each
  # kind of static link.  Which it needs is read from the program the build
  # made.
  if(PROJECT_IS_TOP_LEVEL AND CIRCLE_AREA_DECIDED)
    install(CODE "include([==[${PROJECT_SOURCE_DIR}/cmake/elf-facts.cmake]==])
      circle_area_elf_facts([==[${CMAKE_READELF}]==] [==[$<TARGET_FILE:circle-area>]==] made)
      if(made_LINKED MATCHES \"^static\")
        set(destination [==[${CMAKE_INSTALL_DATADIR}/lintian/overrides]==])
        ${folders_code}
        file(INSTALL DESTINATION \"\${destination}\" TYPE FILE RENAME circle-area
             FILES \"${PROJECT_SOURCE_DIR}/cmake/lintian/\${made_LINKED}\")
      endif()" COMPONENT deb EXCLUDE_FROM_ALL)
  endif()
endif()

# The packages are this project's own: inside another project, its own
# packaging holds what the install rules above put in it.
if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()
set(CPACK_PACKAGE_CONTACT "${CIRCLE_AREA_MAINTAINER}")
set(CPACK_PACKAGE_VENDOR "the circle-area authors")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "print the area of a circle of a given radius")
set(CPACK_PACKAGE_DESCRIPTION
    "circle-area asks for the radius of a circle, reads one whole number from
standard input and prints the area of that circle with three decimals,
computed in IEEE 754 single precision as (pi x r) x r with pi taken as 3.14.
It prints the same digits on every architecture.")
set(CPACK_STRIP_FILES ON)
# Packages are the same bytes however often they are made: every time stamp
# in them is the release's (cmake/release.cmake), set when CPack runs.
set(CPACK_SOURCE_DATE_EPOCH ${CIRCLE_AREA_EPOCH})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack-options.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/staged-folders.cmake
                            ${CMAKE_CURRENT_LIST_DIR}/package-tools.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb-built-using.cmake
                             ${CMAKE_CURRENT_LIST_DIR}/root-owned.cmake
                             ${CMAKE_CURRENT_LIST_DIR}/sha256sums.cmake)
find_program(CPACK_CIRCLE_AREA_PYTHON NAMES python3 DOC "Python 3, which makes the archives root's")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_GENERATOR TGZ DEB)
  # Packages are named for the architecture they run on, by Debian's names;
  # a cross build's toolchain file says which.
  # dpkg's is asked once for the build folder.
  if(NOT CIRCLE_AREA_DEB_ARCH AND NOT DEFINED CACHE{CIRCLE_AREA_DEB_ARCH})
    execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE CIRCLE_AREA_DEB_ARCH
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    set(CIRCLE_AREA_DEB_ARCH "${CIRCLE_AREA_DEB_ARCH}" CACHE INTERNAL "dpkg's architecture")
  endif()
  if(NOT CIRCLE_AREA_DEB_ARCH)
    string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" CIRCLE_AREA_DEB_ARCH)
  endif()
  set(CPACK_SYSTEM_NAME linux-${CIRCLE_AREA_DEB_ARCH})
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${CIRCLE_AREA_DEB_ARCH})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Dependencies come from what the program links: none when it is static.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # A statically linked program's .deb names the C library it carries,
  # as the program that CPack packaged shows it (deb-built-using.cmake).
  set(CPACK_CIRCLE_AREA_READELF ${CMAKE_READELF})
  set(CPACK_CIRCLE_AREA_CXX_COMPILER ${CMAKE_CXX_COMPILER})
endif()
include(CPack)
