# SPDX-License-Identifier: MIT
# What a program shows of how it was built, as readelf reads it.  Used by
# configure, on the small program it builds to decide the defaults, and by
# the hardening test, on circle-area itself.

# What readelf, with the arguments after out, prints into out.
function(circle_area_readelf out readelf)
  execute_process(COMMAND ${readelf} ${ARGN}
                  OUTPUT_VARIABLE about ERROR_VARIABLE problem RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${readelf} ${ARGN}: ${problem}")
  endif()
  set(${out} "${about}" PARENT_SCOPE)
endfunction()

# The facts of a linked program, in variables named <prefix>_<FACT>:
#   TYPE       EXEC (a fixed address) or DYN (position-independent)
#   INTERP     ON where it is linked dynamically (it names an interpreter)
#   RELRO      ON where it has relocations made read-only (GNU_RELRO)
#   NOW        ON where its flags hold BIND_NOW, OFF where they do not, n/a
#              where it has no dynamic section
#   RELR       ON where its relative relocations are packed (DT_RELR)
#   FORTIFIED  ON where it calls the C library's __snprintf_chk: undefined,
#              to be bound to it, or in a static program, the C library's
#              own global definition, which the link takes in only where it
#              is called (a sanitizer's runtime defines it weak); unknown
#              where a static program has no symbol table
#   SEEN       RELRO, RELR and NOW in words, as configure's line says them:
#              "GNU_RELRO, DT_RELR, BIND_NOW", "no GNU_RELRO, no BIND_NOW",
#              "GNU_RELRO, no dynamic section"
function(circle_area_elf_facts readelf program prefix)
  circle_area_readelf(about ${readelf} -W -h -l -d -S -s --dyn-syms ${program})
  set(TYPE "?")
  if(about MATCHES "\n *Type: +(EXEC|DYN) ")
    set(TYPE ${CMAKE_MATCH_1})
  endif()
  set(INTERP_is "Requesting program interpreter")
  set(RELRO_is "\n *GNU_RELRO ")
  set(RELR_is "\\(RELR\\)")
  # ppc64's readelf puts the function's local entry point before its section.
  set(FORTIFIED_is " FUNC +GLOBAL +DEFAULT +(\\[<localentry>: [0-9]+\\] +)?[0-9A-Z]+ __snprintf_chk[@\n]")
  foreach(fact INTERP RELRO RELR FORTIFIED)
    set(${fact} OFF)
    if(about MATCHES "${${fact}_is}")
      set(${fact} ON)
    endif()
  endforeach()
  if(NOT INTERP AND NOT about MATCHES "\\] \\.symtab ")
    set(FORTIFIED unknown)
  endif()
  set(NOW n/a)
  set(SEEN "GNU_RELRO")
  if(NOT RELRO)
    set(SEEN "no GNU_RELRO")
  endif()
  if(RELR)
    string(APPEND SEEN ", DT_RELR")
  endif()
  if(about MATCHES "\\((FLAGS|FLAGS_1)\\)[^\n]*NOW")
    set(NOW ON)
    string(APPEND SEEN ", BIND_NOW")
  elseif(about MATCHES "Dynamic section")
    set(NOW OFF)
    string(APPEND SEEN ", no BIND_NOW")
  else()
    string(APPEND SEEN ", no dynamic section")
  endif()
  foreach(fact TYPE INTERP RELRO NOW RELR FORTIFIED SEEN)
    set(${prefix}_${fact} "${${fact}}" PARENT_SCOPE)
  endforeach()
endfunction()
