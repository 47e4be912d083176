# SPDX-License-Identifier: MIT
# What an ELF program shows of how it was built, as readelf reads it.  Used
# by configure, on the small program it builds to decide the defaults, and
# by the hardening test, on circle-area itself.

# The facts of program, in variables named <prefix>_<FACT>:
#   TYPE       EXEC (a fixed address) or DYN (position-independent)
#   INTERP     ON where it is linked dynamically (it names an interpreter)
#   RELRO      ON where it has relocations made read-only (GNU_RELRO)
#   NOW        ON where it is bound at start (BIND_NOW), OFF where it could
#              be and is not, and n/a where there is nothing to bind (no
#              dynamic section, as in a static program at a fixed address)
#   FORTIFIED  ON where snprintf is fortified (__snprintf_chk)
function(circle_area_elf_facts readelf program prefix)
  execute_process(COMMAND ${readelf} -W -h -l -d -s ${program}
                  OUTPUT_VARIABLE about ERROR_VARIABLE problem RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${readelf} cannot read ${program}: ${problem}")
  endif()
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
  set(FORTIFIED OFF)
  if(about MATCHES "__snprintf_chk")
    set(FORTIFIED ON)
  endif()
  foreach(fact TYPE INTERP RELRO NOW FORTIFIED)
    set(${prefix}_${fact} ${${fact}} PARENT_SCOPE)
  endforeach()
endfunction()
