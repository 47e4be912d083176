# SPDX-License-Identifier: MIT
# What a linked program shows of how it was linked, as readelf reads it:
#
#   circle_area_elf_facts(READELF PROGRAM PREFIX)
#
# sets, in the caller, <PREFIX>_<FACT>:
#   DYN     ON where it is position-independent (ELF type DYN), OFF where it
#           is at a fixed address (EXEC)
#   INTERP  ON where it names an interpreter: it is linked dynamically
#   LINKED  static-pie, static or dynamic
#   RELR    ON where its relative relocations are packed (DT_RELR)
#   SEEN    its relocations in words: "GNU_RELRO, DT_RELR, BIND_NOW",
#           "no GNU_RELRO, no BIND_NOW", "GNU_RELRO, no dynamic section", ...
#   ABOUT   all that readelf said
function(circle_area_elf_facts readelf program prefix)
  execute_process(COMMAND ${readelf} -W -h -l -d -S -s --dyn-syms ${program}
                  OUTPUT_VARIABLE ABOUT COMMAND_ERROR_IS_FATAL ANY)
  set(DYN_is "\n *Type: +DYN ")
  set(INTERP_is "Requesting program interpreter")
  set(RELRO_is "\n *GNU_RELRO ")
  set(RELR_is "\\(RELR\\)")
  set(NOW_is "\\(FLAGS(_1)?\\)[^\n]*NOW")
  set(DYNAMIC_is "Dynamic section")
  foreach(fact IN ITEMS DYN INTERP RELRO RELR NOW DYNAMIC)
    set(${fact} OFF)
    if(ABOUT MATCHES "${${fact}_is}")
      set(${fact} ON)
    endif()
  endforeach()
  set(LINKED dynamic)
  if(NOT INTERP AND DYN)
    set(LINKED static-pie)
  elseif(NOT INTERP)
    set(LINKED static)
  endif()
  # Its relocations in words, each fact that does not hold changing them.
  set(SEEN "GNU_RELRO, DT_RELR, BIND_NOW")
  set(changes RELRO "GNU_RELRO" "no GNU_RELRO" RELR ", DT_RELR," "," DYNAMIC "BIND_NOW"
              "no dynamic section" NOW "BIND_NOW" "no BIND_NOW")
  while(changes)
    list(POP_FRONT changes fact from to)
    if(NOT ${fact})
      string(REPLACE "${from}" "${to}" SEEN "${SEEN}")
    endif()
  endwhile()
  foreach(fact IN ITEMS DYN INTERP LINKED RELR SEEN ABOUT)
    set(${prefix}_${fact} "${${fact}}" PARENT_SCOPE)
  endforeach()
endfunction()
