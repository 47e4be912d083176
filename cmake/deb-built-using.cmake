# SPDX-License-Identifier: MIT
# Run by CPack after each generator, before sha256sums.cmake: adds the
# Built-Using field to the control file of the .deb it made, which CPack
# has no setting for.  The package is unpacked and packed again with
# dpkg-deb, its time stamps held to SOURCE_DATE_EPOCH (cpack-options.cmake).
# Only where the configuration packaged is linked statically.
set(config ${CPACK_BUILD_CONFIG})
if(NOT config)
  set(config ${CPACK_CIRCLE_AREA_DEFAULT_CONFIG})
endif()
string(TOUPPER "${config}" config)
if(NOT CPACK_CIRCLE_AREA_BUILT_USING OR NOT config IN_LIST CPACK_CIRCLE_AREA_STATIC_CONFIGS)
  return()
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(tree ${package}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb --raw-extract ${package} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  file(READ ${tree}/DEBIAN/control control)
  string(REPLACE "\nDescription: " "\nBuilt-Using: ${CPACK_CIRCLE_AREA_BUILT_USING}\nDescription: "
         control "${control}")
  file(WRITE ${tree}/DEBIAN/control "${control}")
  execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip --build ${tree} ${package}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
