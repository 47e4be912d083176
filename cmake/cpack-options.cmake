# SPDX-License-Identifier: MIT
# Read by CPack as it makes each package.  CPack's archives take their time
# stamps from SOURCE_DATE_EPOCH; unless the user set it, it is the one the
# build was configured with.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND CPACK_SOURCE_DATE_EPOCH)
  set(ENV{SOURCE_DATE_EPOCH} ${CPACK_SOURCE_DATE_EPOCH})
endif()
# The .deb holds the files only it needs (component deb), and not the
# LICENSE that the other packages carry (component licence).
if(CPACK_GENERATOR STREQUAL "DEB")
  list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 build_dir)
  set(CPACK_INSTALL_CMAKE_PROJECTS "${build_dir}" circle-area Unspecified /
                                   "${build_dir}" circle-area deb /)
endif()
