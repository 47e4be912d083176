# SPDX-License-Identifier: MIT
# Run by CPack before it makes each package: the tools that making it
# needs, named with the Debian packages that bring them where they are
# missing, so that nothing is made without them.  The .tar.gz and the zip
# need python3, which makes their entries root's (root-owned.cmake): a
# package CPack had made first would stay behind, owned by its builder.
# The .deb needs `file`, without which CPack stops in its own words, and
# dpkg-shlibdeps, without which the .deb of a program that is linked
# dynamically would depend on nothing at all.
include(${CMAKE_CURRENT_LIST_DIR}/elf-facts.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/missing.cmake)
set(missing)
if(CPACK_GENERATOR MATCHES "^(TGZ|ZIP)$" AND NOT CPACK_CIRCLE_AREA_PYTHON)
  list(APPEND missing python3)
elseif(CPACK_GENERATOR STREQUAL "DEB")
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
endif()
set(package_TGZ "The .tar.gz")
set(package_ZIP "The zip")
set(package_DEB "The .deb")
circle_area_missing("${package_${CPACK_GENERATOR}} needs Debian's packages that are not installed."
                    "${missing}" "make the packages again")
