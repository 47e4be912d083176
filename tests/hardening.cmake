# SPDX-License-Identifier: MIT
# Checks in the built ELF file what the hardened build promises: relocations
# made read-only (a GNU_RELRO segment), bound at start where there is
# anything to bind (BIND_NOW), and the C library's fortified calls unless the
# user's flags turned them off (FORTIFIED OFF).
#
#   cmake -DREADELF=... -DEXE=... -DFORTIFIED=ON|OFF -P hardening.cmake

execute_process(COMMAND ${READELF} -lW ${EXE} OUTPUT_VARIABLE segments COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${READELF} -dW ${EXE} OUTPUT_VARIABLE dynamic COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${READELF} -sW ${EXE} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)

set(failures)
if(NOT segments MATCHES "GNU_RELRO")
  list(APPEND failures "no GNU_RELRO segment: relocations stay writable")
endif()
# A program linked -static without PIE has no dynamic section and nothing to
# bind; any other must be bound at start.
if(dynamic MATCHES "Dynamic section" AND NOT dynamic MATCHES "\\((FLAGS|FLAGS_1)\\)[^\n]*NOW")
  list(APPEND failures "not bound at start (no BIND_NOW): -z now is missing")
endif()
if(FORTIFIED AND NOT symbols MATCHES "__snprintf_chk")
  list(APPEND failures "snprintf is not fortified (no __snprintf_chk): _FORTIFY_SOURCE is missing")
endif()

if(failures)
  list(JOIN failures "\n  " failures)
  message(FATAL_ERROR "${EXE}:\n  ${failures}")
endif()
if(FORTIFIED)
  message(STATUS "${EXE}: read-only relocations, bound at start, fortified calls")
else()
  message(STATUS "${EXE}: read-only relocations, bound at start; not fortified, as the flags say")
endif()
