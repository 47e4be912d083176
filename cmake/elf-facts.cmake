# SPDX-License-Identifier: MIT
# What a program and its object show of how they were built, as readelf
# reads them.  Used by configure, on the small program it builds to decide
# the defaults, and by the hardening test, on circle-area itself.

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
#   TYPE     EXEC (a fixed address) or DYN (position-independent)
#   INTERP   ON where it is linked dynamically (it names an interpreter)
#   RELRO    ON where it has relocations made read-only (GNU_RELRO)
#   NOW      ON where it is bound at start (BIND_NOW), OFF where it could
#            be and is not, and n/a where there is nothing to bind (no
#            dynamic section, as in a static program at a fixed address)
#   RELR     ON where its relative relocations are packed (DT_RELR)
function(circle_area_elf_facts readelf program prefix)
  circle_area_readelf(about ${readelf} -W -h -l -d ${program})
  set(TYPE "?")
  if(about MATCHES "\n *Type: +(EXEC|DYN) ")
    set(TYPE ${CMAKE_MATCH_1})
  endif()
  set(INTERP OFF)
  if(about MATCHES "Requesting program interpreter")
    set(INTERP ON)
  endif()
  set(RELRO OFF)
  if(about MATCHES "\n *GNU_RELRO ")
    set(RELRO ON)
  endif()
  set(NOW n/a)
  if(about MATCHES "\\((FLAGS|FLAGS_1)\\)[^\n]*NOW")
    set(NOW ON)
  elseif(about MATCHES "Dynamic section")
    set(NOW OFF)
  endif()
  set(RELR OFF)
  if(about MATCHES "\\(RELR\\)")
    set(RELR ON)
  endif()
  foreach(fact TYPE INTERP RELRO NOW RELR)
    set(${prefix}_${fact} ${${fact}} PARENT_SCOPE)
  endforeach()
endfunction()

# The facts of compiled code (an object, or an archive of them), from its
# own symbols, whatever a program linked from it would hold besides:
#   LEVEL      ON where a fortify level was set as it was compiled: the
#              configure probe's source defines circle_area_fortify_level
#              then, and only then
#   FORTIFIED  ON where it calls snprintf's fortified form (__snprintf_chk)
function(circle_area_object_facts readelf object prefix)
  circle_area_readelf(about ${readelf} -W -s ${object})
  set(LEVEL OFF)
  if(about MATCHES " [0-9]+ circle_area_fortify_level\n")
    set(LEVEL ON)
  endif()
  set(FORTIFIED OFF)
  if(about MATCHES " UND __snprintf_chk\n")
    set(FORTIFIED ON)
  endif()
  set(${prefix}_LEVEL ${LEVEL} PARENT_SCOPE)
  set(${prefix}_FORTIFIED ${FORTIFIED} PARENT_SCOPE)
endfunction()
