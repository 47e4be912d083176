# SPDX-License-Identifier: MIT
# Run by CPack after each generator, before sha256sums.cmake: adds the
# Built-Using field to the control file of the .deb it made, which CPack
# has no setting for.  The package is unpacked and packed again with
# dpkg-deb, its time stamps held to SOURCE_DATE_EPOCH (cpack-options.cmake).
# Only where the program in the package is linked statically, as readelf
# (elf-facts.cmake) shows it.
#
# A statically linked program carries a copy of the C library, so Debian
# asks its package to name that library's source and exact version.  dpkg
# knows them: from the package that holds the libc.a the compiler links,
# or, for a cross compiler's, from that package's own Built-Using.
include(${CMAKE_CURRENT_LIST_DIR}/elf-facts.cmake)

# The Built-Using field for the C library the compiler links statically,
# or nothing where dpkg does not know it.
function(circle_area_built_using out)
  execute_process(COMMAND ${CPACK_CIRCLE_AREA_CXX_COMPILER} -print-file-name=libc.a
                  OUTPUT_VARIABLE libc OUTPUT_STRIP_TRAILING_WHITESPACE)
  file(REAL_PATH "${libc}" libc)
  execute_process(COMMAND dpkg-query --search ${libc} OUTPUT_VARIABLE owner
                  RESULT_VARIABLE failed ERROR_QUIET)
  set(about)
  if(NOT failed AND owner MATCHES "^([^ ,]+): ")
    execute_process(COMMAND dpkg-query --show
                            "--showformat=\${source:Package} \${source:Version}\n\${Built-Using}"
                            ${CMAKE_MATCH_1}
                    OUTPUT_VARIABLE about ERROR_QUIET)
  endif()
  set(${out} "" PARENT_SCOPE)
  if(about MATCHES "^glibc ([^\n]+)")
    set(${out} "glibc (= ${CMAKE_MATCH_1})" PARENT_SCOPE)
  elseif(about MATCHES "glibc \\(= [^)]+\\)")
    set(${out} "${CMAKE_MATCH_0}" PARENT_SCOPE)
  else()
    message(STATUS "dpkg does not know the C library at ${libc}: "
                   "the .deb does not name it (Built-Using)")
  endif()
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$" OR NOT CPACK_CIRCLE_AREA_READELF)
    continue()
  endif()
  set(tree ${package}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb --raw-extract ${package} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  circle_area_elf_facts(${CPACK_CIRCLE_AREA_READELF} ${tree}/usr/bin/circle-area made)
  set(built_using)
  if(made_LINKED MATCHES "^static")
    circle_area_built_using(built_using)
  endif()
  if(built_using)
    file(READ ${tree}/DEBIAN/control control)
    string(REPLACE "\nDescription: " "\nBuilt-Using: ${built_using}\nDescription: "
           control "${control}")
    file(WRITE ${tree}/DEBIAN/control "${control}")
    execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip --build ${tree} ${package}
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(REMOVE_RECURSE ${tree})
endforeach()
