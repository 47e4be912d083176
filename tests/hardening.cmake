# SPDX-License-Identifier: MIT
# Checks that the built program is what the line of its link says it is
# (cmake/link.cmake writes that line to PROGRAM.link): its link, static-pie,
# -static or dynamic; its relocations, read-only, packed and bound at start;
# and its calls, fortified or not.  The program is read again with readelf,
# its calls from its symbols (those of a static program that keeps none are
# not known); the line must be the program's, written when it was linked.  And it checks that the program has all that REQUIRED names,
# in the words of that line, whatever its link decided.
#
#   cmake -DREADELF=... -DEXE=... \
#         [-DREQUIRED="static-pie, GNU_RELRO, DT_RELR, BIND_NOW, fortified calls"] \
#         -P hardening.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/elf-facts.cmake)
if(NOT ${EXE}.link IS_NEWER_THAN ${EXE})
  message(FATAL_ERROR "${EXE}: no line of its link, or an older one: it was not linked by "
                      "cmake/link.cmake")
endif()
file(READ ${EXE}.link line)
string(STRIP "${line}" line)
circle_area_elf_facts(${READELF} ${EXE} got)

# A call to the C library's __snprintf_chk: undefined, to be bound to it, or
# in a static program the C library's global definition, which a link takes
# in only where it is called (a sanitizer's runtime defines it weak).  ppc64's
# readelf puts a function's local entry point before its section.
set(calls "calls not fortified")
if(got_ABOUT MATCHES " FUNC +GLOBAL +DEFAULT +(\\[<localentry>: [0-9]+\\] +)?[0-9A-Z]+ __snprintf_chk[@\n]")
  set(calls "fortified calls")
elseif(NOT got_INTERP AND NOT got_ABOUT MATCHES "\\] \\.symtab ")
  set(calls "calls not known, as the program keeps no symbol table")
endif()
# The line speaks of the calls of the program's own objects, as the linker
# traced them; readelf sees those of all that the program links.  A library
# linked in that calls __snprintf_chk (a profiling runtime's, say) makes
# the one fortified and not the other.
if(calls STREQUAL "fortified calls" AND line MATCHES "; calls not fortified$")
  set(calls "calls not fortified")
  message(STATUS "${EXE}: its own objects call snprintf, as its line says; a library it links "
                 "calls __snprintf_chk")
endif()
set(linked_is_static-pie "^static-pie")
set(linked_is_static "^linking -static")
set(linked_is_dynamic "linking dynamically")

set(failures)
if(line MATCHES "^built as the toolchain makes it")
  message(STATUS "${EXE}: its link decided nothing: ${line}")
else()
  if(NOT line MATCHES "${linked_is_${got_LINKED}}")
    list(APPEND failures "it is linked ${got_LINKED}")
  endif()
  if(NOT line MATCHES "; ${got_SEEN}; ")
    list(APPEND failures "its relocations are ${got_SEEN}")
  endif()
  if(NOT calls MATCHES "not known" AND NOT line MATCHES "; ${calls}$")
    list(APPEND failures "its calls: ${calls}")
  endif()
endif()

# The program in the words of its line, and what it lacks of REQUIRED.
string(REPLACE ", " ";" words "${got_LINKED}, ${got_SEEN}, ${calls}")
string(REPLACE ", " ";" required "${REQUIRED}")
foreach(word IN LISTS required)
  if(NOT word IN_LIST words)
    list(APPEND failures "required: ${word}; it is ${got_LINKED}, ${got_SEEN}, ${calls}")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n  " failures)
  message(FATAL_ERROR "${EXE}, whose link said \"${line}\":\n  ${failures}")
endif()
message(STATUS "${EXE} is what its link said: ${line}\n  readelf: ${got_LINKED}, ${got_SEEN}, ${calls}")
if(REQUIRED)
  message(STATUS "and it is all that is required: ${REQUIRED}")
endif()
