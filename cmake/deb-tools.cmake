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
include(${CMAKE_CURRENT_LIST_DIR}/missing.cmake)
set(missing)
find_program(file_found NAMES file NO_CACHE)
if(NOT file_found)
  list(APPEND missing file)
endif()
find_program(shlibdeps_found NAMES dpkg-shlibdeps NO_CACHE)
if(NOT shlibdeps_found AND CPACK_CIRCLE_AREA_READELF)
  circle_area_elf_facts(${CPACK_CIRCLE_AREA_READELF}
                        ${CPACK_TEMPORARY_DIRECTORY}/${CPACK_PACKAGING_INSTALL_PREFIX}/bin/circle-area made)
  if(made_INTERP)
    list(APPEND missing dpkg-dev)
  endif()
endif()
circle_area_missing("The .deb needs Debian's packages that are not installed." "${missing}"
                    "make the packages again")
