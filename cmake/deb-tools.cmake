# SPDX-License-Identifier: MIT
# Run by CPack before it makes each package: for the .deb, the tools that
# CPack needs, named with the Debian packages that bring them where they
# are missing.  Without them CPack stops in its own words, without `file`;
# or, without dpkg-shlibdeps, makes the .deb of a program that is linked
# dynamically depend on nothing at all.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/elf-facts.cmake)
set(missing)
find_program(file NAMES file NO_CACHE)
if(NOT file)
  list(APPEND missing file)
endif()
find_program(shlibdeps NAMES dpkg-shlibdeps NO_CACHE)
if(NOT shlibdeps AND CPACK_CIRCLE_AREA_READELF)
  circle_area_elf_facts(${CPACK_CIRCLE_AREA_READELF}
                        ${CPACK_TEMPORARY_DIRECTORY}/${CPACK_PACKAGING_INSTALL_PREFIX}/bin/circle-area made)
  if(made_INTERP)
    list(APPEND missing dpkg-dev)
  endif()
endif()
if(missing)
  list(JOIN missing " " missing)
  message(FATAL_ERROR "The .deb needs, from Debian's packages: ${missing}.  Install them, as "
                      "root:\n  apt-get install -y --no-install-recommends ${missing}\n"
                      "then make the packages again.")
endif()
