# SPDX-License-Identifier: MIT
# Checks that the built program is what configure decided for its
# configuration (cmake/build-defaults.cmake): linked statically or not,
# position-independent or not, its relocations read-only, packed and bound
# at start, and its calls fortified, as the user's flags and the project's
# defaults asked, each where it works; and that it has all that REQUIRED
# names, in the words of configure's line, whatever configure decided.  The
# program is read with readelf: with link time optimisation, only the
# linked program holds its code.
#
#   cmake -DREADELF=... -DEXE=... \
#         -DEXPECTED=.../CMakeFiles/circle-area-choices/config-<CONFIG>.cmake \
#         [-DREQUIRED="static-pie, GNU_RELRO, DT_RELR, BIND_NOW, fortified calls"] \
#         -P hardening.cmake
cmake_minimum_required(VERSION 3.25)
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
  if(got_${fact} STREQUAL "unknown")
    list(APPEND seen "${${fact}_is}: not known, as the program has no symbol table")
    continue()
  elseif(NOT "${got_${fact}}" STREQUAL "${${fact}}")
    list(APPEND failures "${${fact}_is}: ${got_${fact}}, where configure decided ${${fact}}")
  endif()
  list(APPEND seen "${${fact}_is}: ${got_${fact}}")
endforeach()

# The program in the words of configure's line, and what it lacks of REQUIRED.
set(linked dynamic)
if(NOT got_INTERP AND got_TYPE STREQUAL "DYN")
  set(linked static-pie)
elseif(NOT got_INTERP)
  set(linked static)
endif()
string(REPLACE ", " ";" words "${linked}, ${got_SEEN}")
if(got_FORTIFIED STREQUAL "ON")
  list(APPEND words "fortified calls")
endif()
string(REPLACE ", " ";" required "${REQUIRED}")
foreach(word IN LISTS required)
  if(NOT word IN_LIST words)
    list(APPEND failures "required: ${word}; the program is ${linked}, ${got_SEEN}")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n  " failures)
  message(FATAL_ERROR "${EXE} (linked ${LINKED}):\n  ${failures}")
endif()
list(JOIN seen "\n  " seen)
message(STATUS "${EXE} (linked ${LINKED}):\n  ${seen}")
if(REQUIRED)
  message(STATUS "and it is all that is required: ${REQUIRED}")
endif()
