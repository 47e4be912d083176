# SPDX-License-Identifier: MIT
# Run by CPack after each generator, before sha256sums.cmake: every entry of
# the .tar.gz and the zip owned by root, whoever builds them (root-owned.py
# says why), with the python3 that configure found; where it found none,
# package-tools.cmake has stopped CPack before.  The .deb is made so by
# CPack itself.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.(tar\\.gz|zip)$")
    execute_process(COMMAND ${CPACK_CIRCLE_AREA_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/root-owned.py
                            ${package} COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
