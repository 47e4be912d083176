# Checks that circle-area.exe runs on a bare 64-bit Windows and formats with
# the printf linked into it, whatever msvcrt.dll the user's Windows has.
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

# The result line must come from mingw-w64's printf, not msvcrt's.
if(dump MATCHES "\n\t[0-9a-f]+ +[0-9]+ +_?v?printf\n")
  list(APPEND failures "imports printf from the C runtime DLL")
endif()

if(failures)
  list(JOIN failures "\n  " failures)
  message(FATAL_ERROR "${EXE}:\n  ${failures}")
endif()
