# SPDX-License-Identifier: MIT
# Checks that the built program is what configure decided for its
# configuration (cmake/build-defaults.cmake): linked statically or not,
# position-independent or not, its relocations read-only, packed and bound
# at start, and its calls fortified, as the user's flags and the project's
# defaults asked, each where it works.  The program is read with readelf, as
# configure read its probe: with link time optimisation, only the linked
# program holds its code.
#
#   cmake -DREADELF=... -DEXE=... \
#         -DEXPECTED=.../CMakeFiles/circle-area-choices/config-<CONFIG>.cmake \
#         -P hardening.cmake

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/elf-facts.cmake)
include(${EXPECTED})
circle_area_elf_facts(${READELF} ${EXE} got)

set(TYPE_is "ELF type (EXEC: a fixed address, DYN: position-independent)")
set(INTERP_is "an interpreter (linked dynamically)")
set(RELRO_is "read-only relocations (GNU_RELRO)")
set(NOW_is "bound at start (BIND_NOW)")
set(RELR_is "packed relative relocations (DT_RELR)")
set(FORTIFIED_is "fortified calls (it calls the C library's __snprintf_chk)")
set(failures)
set(seen)
foreach(fact TYPE INTERP RELRO NOW RELR FORTIFIED)
  if(NOT "${got_${fact}}" STREQUAL "${${fact}}")
    list(APPEND failures "${${fact}_is}: ${got_${fact}}, where configure decided ${${fact}}")
  endif()
  list(APPEND seen "${${fact}_is}: ${got_${fact}}")
endforeach()

if(failures)
  list(JOIN failures "\n  " failures)
  message(FATAL_ERROR "${EXE} (linked ${LINKED}):\n  ${failures}")
endif()
list(JOIN seen "\n  " seen)
message(STATUS "${EXE} (linked ${LINKED}):\n  ${seen}")
