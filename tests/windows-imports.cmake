# Checks that circle-area.exe runs on a bare 64-bit Windows and formats with
# the printf linked into it, whatever msvcrt.dll the user's Windows has.
# It reads the symbol table, so it checks the unstripped build.
#
#   cmake -DOBJDUMP=... -DEXE=... -P windows-imports.cmake

execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE dump COMMAND_ERROR_IS_FATAL ANY)

set(failures)
if(NOT dump MATCHES "file format pei-x86-64")
  list(APPEND failures "not a 64-bit x86-64 PE executable")
endif()
if(NOT dump MATCHES "Subsystem[ \t]+00000003")
  list(APPEND failures "not a console (CUI) program")
endif()

# Only DLLs that every Windows installation has.
string(REGEX MATCHALL "DLL Name: [^\n]+" dlls "${dump}")
foreach(dll IN LISTS dlls)
  string(REPLACE "DLL Name: " "" dll "${dll}")
  string(TOLOWER "${dll}" name)
  message(STATUS "imports ${dll}")
  if(NOT name MATCHES "^(kernel32|msvcrt)\\.dll$")
    list(APPEND failures "imports ${dll}, which a bare Windows lacks")
  endif()
endforeach()

# The result line must be formatted by mingw-w64's printf, linked in, and
# not by the msvcrt.dll of the user's Windows.
execute_process(COMMAND ${OBJDUMP} -t ${EXE} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
if(NOT symbols MATCHES "__mingw_pformat")
  list(APPEND failures "mingw-w64's printf (__mingw_pformat) is not linked in")
endif()

if(failures)
  list(JOIN failures "\n  " failures)
  message(FATAL_ERROR "${EXE}:\n  ${failures}")
endif()
