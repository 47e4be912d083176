# SPDX-License-Identifier: MIT
# The project's defaults: how circle-area is built beyond what the user asks
# for, and the one rule that holds for all of them.
#
#   the link     -static-pie on Linux, its relative relocations packed: no
#                dynamic loader runs at start, and address space
#                randomisation is kept; -static where static-pie cannot be
#                had or the user's flags ask for no PIE; linked as any other
#                program where neither works (a sanitizer, no static C
#                library); -static on Windows
#   hardening    on Linux, as distributions build: -D_FORTIFY_SOURCE=2,
#                -fstack-protector-strong, -fstack-clash-protection,
#                -fcf-protection, and -z relro -z now
#
# The rule: the defaults go in front of the user's own flags, so that a flag
# of the user's that says otherwise comes later and wins, as a later option
# does for the compiler and the linker.  The user's flags are CMAKE_CXX_FLAGS
# and CMAKE_EXE_LINKER_FLAGS, general and per configuration (CXXFLAGS and
# LDFLAGS seed the general ones), in the order CMake gives them; and
# CMAKE_POSITION_INDEPENDENT_CODE, for which CMake puts -fPIE after them
# where it is ON, and this file -no-pie where it is OFF.
#
# Each configuration (the build type, or each of a multi-config generator's)
# is decided by its own probe, made afresh at every configure and never
# cached.  A small program is compiled and linked with the very flag
# variables that the build then gets, and read: its object says which calls are fortified,
# the linked program how it is linked.  It is run as well, natively or under
# CMAKE_CROSSCOMPILING_EMULATOR; where a cross build has no emulator it is
# not, and configure says so.  What the probe shows leaves defaults out:
#   - a link that fails, does not run, or is not what it asks for gives way
#     to the next: static-pie with packed relocations, static-pie, -static,
#     then none;
#   - a compiler option the compiler refuses, or warns about, is left out;
#   - the fortify level is added only where neither the user's flags nor the
#     compiler set one (a -U_FORTIFY_SOURCE of theirs included), and where
#     it fortifies the probe's snprintf: not without the optimiser, nor
#     under Clang, whose C++ snprintf glibc cannot fortify.
# -z relro -z now are in every hardened link, even where -z now finds
# nothing to bind (a static program at a fixed address, whose line says so).
#
# It sets, in this directory and so for every program built below it (the
# tests' builds of the program among them):
#   CMAKE_CXX_FLAGS[_<CONFIG>]          the defaults, then the user's flags
#   CMAKE_EXE_LINKER_FLAGS[_<CONFIG>]
#   CIRCLE_AREA_CONFIGS                 the configurations
#   CIRCLE_AREA_LINKED_<CONFIG>         static-pie, static or dynamic
#   CIRCLE_AREA_EXPECTED                where the build tree holds, for each
#                                       configuration, what the hardening
#                                       test must find in the program
#                                       (config-<CONFIG>.cmake), if anywhere

option(CIRCLE_AREA_HARDENING "Harden the program as distributions do" ${PROJECT_IS_TOP_LEVEL})

get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
if(multi_config)
  set(CIRCLE_AREA_CONFIGS ${CMAKE_CONFIGURATION_TYPES})
else()
  set(CIRCLE_AREA_CONFIGS "${CMAKE_BUILD_TYPE}")
endif()
set(CIRCLE_AREA_EXPECTED)
# The loops below run once for each configuration, or once with none where
# the build type is empty and only the general flags apply.
set(config_keys ${CIRCLE_AREA_CONFIGS})
if(NOT config_keys)
  set(config_keys "<none>")
endif()

set(users_cxx "${CMAKE_CXX_FLAGS}")
set(users_link "${CMAKE_EXE_LINKER_FLAGS}")
set(no_pie)
if(DEFINED CMAKE_POSITION_INDEPENDENT_CODE AND NOT CMAKE_POSITION_INDEPENDENT_CODE)
  set(no_pie -no-pie)
endif()
# Sets the flag variables of the calling scope for configuration config:
# compile and link (lists), then the user's flags.  The probe calls it in a
# function, the build below in this directory, so that both are the same.
macro(circle_area_put_flags config compile link)
  string(TOUPPER "${config}" put_config)
  list(JOIN ${compile} " " put_compile)
  list(JOIN ${link} " " put_link)
  if(put_config)
    string(STRIP "${put_compile} ${users_cxx} ${CMAKE_CXX_FLAGS_${put_config}}"
           CMAKE_CXX_FLAGS_${put_config})
    string(STRIP "${put_link} ${users_link} ${CMAKE_EXE_LINKER_FLAGS_${put_config}} ${no_pie}"
           CMAKE_EXE_LINKER_FLAGS_${put_config})
    set(CMAKE_CXX_FLAGS "")
    set(CMAKE_EXE_LINKER_FLAGS "")
  else()
    string(STRIP "${put_compile} ${users_cxx}" CMAKE_CXX_FLAGS)
    string(STRIP "${put_link} ${users_link} ${no_pie}" CMAKE_EXE_LINKER_FLAGS)
  endif()
endmacro()

if(MINGW)
  # Runs on a bare Windows: no libstdc++, libgcc or winpthread DLLs.  The
  # rest of a Windows build is left as the toolchain makes it.
  set(link)
  set(compile)
  if(CIRCLE_AREA_STATIC)
    set(link -static)
  endif()
  foreach(key IN LISTS config_keys)
    string(REPLACE "<none>" "" config "${key}")
    string(TOUPPER "${config}" CONFIG)
    set(CIRCLE_AREA_LINKED_${CONFIG} dynamic)
    if(CIRCLE_AREA_STATIC)
      set(CIRCLE_AREA_LINKED_${CONFIG} static)
    endif()
    circle_area_put_flags("${config}" compile link)
  endforeach()
  return()
endif()
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang"
   OR NOT CMAKE_READELF)
  return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/elf-facts.cmake)

set(choices ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/circle-area-choices)
# Fortified where snprintf writes into a buffer of known size, as the
# program's own calls do.  The level's symbol is there where a level was set
# before the source began: by the user's flags, the compiler or a default.
file(WRITE ${choices}/probe.cpp [[
#include <cstdio>
#ifdef _FORTIFY_SOURCE
extern "C" const int circle_area_fortify_level = 1;
#endif
int main(int argc, char **argv)
{
	char line[64];
	std::snprintf(line, sizeof line, "%s %d", argv[0], argc);
	return line[0] == '\0';
}
]])

# What the compiler or the linker said where a build failed: the first of
# its lines that says something of its own (not the build tool's, not a
# warning, not the heading of a message, not the closing summary), without
# the folders of the program, of the probe's object and of the code it is in.
function(circle_area_why out log)
  set(why "the build failed, saying nothing more")
  set(rest "\n${log}")
  while(rest MATCHES "\n([^ \n][^\n]*)(.*)")
    set(line "${CMAKE_MATCH_1}")
    set(rest "${CMAKE_MATCH_2}")
    if(line MATCHES ": " AND NOT line MATCHES ":$|: warning: |ld returned|command failed"
       AND NOT line MATCHES "^(Change Dir|Run Build Command|FAILED|ninja|[^ :]*make(\\[[0-9]+\\])?)[:( ]")
      string(REGEX REPLACE "^[^ :]*/|^\\([^ ]+\\): " "" why "${line}")
      string(REGEX REPLACE "CMakeFiles/cmTC_[0-9a-f]+\\.dir/" "" why "${why}")
      break()
    endif()
  endwhile()
  set(${out} "${why}" PARENT_SCOPE)
endfunction()

# Builds the probe for configuration config with compile and link (lists)
# in front of the user's flags: as an object (kind OBJECT) or as a program
# (PROGRAM, which is also run, where it can be).  Sets <out>_OK and, where
# that is not true, <out>_WHY; and the facts of elf-facts.cmake that the
# kind gives, of the object or of the program.
function(circle_area_probe out config kind compile link)
  circle_area_put_flags("${config}" compile link)
  set(CMAKE_TRY_COMPILE_CONFIGURATION "${config}")
  set(pass_link)
  if(put_config)
    set(pass_link "-DCMAKE_EXE_LINKER_FLAGS_${put_config}=${CMAKE_EXE_LINKER_FLAGS_${put_config}}")
  endif()
  set(built_file ${choices}/probe)
  if(kind STREQUAL "OBJECT")
    set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
    set(built_file ${choices}/probe.a)
  endif()
  file(REMOVE ${built_file})
  try_compile(built SOURCES ${choices}/probe.cpp NO_CACHE OUTPUT_VARIABLE log
              COPY_FILE ${built_file} CMAKE_FLAGS ${pass_link})
  set(ok ${built})
  set(why)
  if(NOT built)
    circle_area_why(why "${log}")
  endif()
  # An option the compiler only warns about is one it does not take.
  foreach(option IN LISTS compile)
    if(log MATCHES "warning: [^\n]*${option}")
      set(ok OFF)
      set(why "the compiler warns about ${option}")
    endif()
  endforeach()
  if(ok AND kind STREQUAL "PROGRAM" AND (CMAKE_CROSSCOMPILING_EMULATOR OR NOT CMAKE_CROSSCOMPILING))
    execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} ${built_file}
                    RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET TIMEOUT 60)
    if(NOT status EQUAL 0)
      set(ok OFF)
      if(status MATCHES "^[0-9]+$")
        set(status "exit status ${status}")
      endif()
      set(why "a program linked so does not run (${status})")
    endif()
  endif()
  if(built)
    if(kind STREQUAL "OBJECT")
      circle_area_object_facts(${CMAKE_READELF} ${built_file} ${out})
      set(facts LEVEL FORTIFIED)
    else()
      circle_area_elf_facts(${CMAKE_READELF} ${built_file} ${out})
      set(facts TYPE INTERP RELRO NOW RELR)
    endif()
    foreach(fact IN LISTS facts)
      set(${out}_${fact} ${${out}_${fact}} PARENT_SCOPE)
    endforeach()
  endif()
  set(${out}_OK ${ok} PARENT_SCOPE)
  set(${out}_WHY "${why}" PARENT_SCOPE)
endfunction()

set(hardened_compile)
set(hardened_link)
if(CIRCLE_AREA_HARDENING)
  set(hardened_compile -fstack-protector-strong -fstack-clash-protection -fcf-protection)
  set(hardened_link -Wl,-z,relro -Wl,-z,now)
endif()
set(unrun)
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(unrun " (not run: a cross build with no CMAKE_CROSSCOMPILING_EMULATOR)")
endif()

foreach(key IN LISTS config_keys)
  string(REPLACE "<none>" "" config "${key}")
  string(TOUPPER "${config}" CONFIG)

  # The compiler options, all at once, or where the compiler refuses that,
  # each that it takes along with those before it.
  set(compile ${hardened_compile})
  circle_area_probe(object "${config}" OBJECT "${compile}" "")
  if(NOT object_OK)
    set(compile)
    foreach(option IN LISTS hardened_compile)
      set(trial ${compile} ${option})
      circle_area_probe(object "${config}" OBJECT "${trial}" "")
      if(object_OK)
        set(compile ${trial})
      endif()
    endforeach()
    circle_area_probe(object "${config}" OBJECT "${compile}" "")
    if(NOT object_OK)
      message(FATAL_ERROR "The compiler cannot compile a program with the flags of "
                          "configuration '${config}': ${object_WHY}")
    endif()
  endif()
  set(fortified ${object_FORTIFIED})
  if(CIRCLE_AREA_HARDENING AND NOT object_LEVEL)
    set(trial -D_FORTIFY_SOURCE=2 ${compile})
    circle_area_probe(object "${config}" OBJECT "${trial}" "")
    if(object_OK AND object_FORTIFIED)
      set(compile ${trial})
      set(fortified ON)
    endif()
  endif()

  # The static links, each where the one before gave way.  Where the user's
  # flags make a static link dynamic, they say what they ask for: a PIE
  # (-pie), which no static link but static-pie keeps, or no PIE (-no-pie),
  # which -static keeps.
  set(linked dynamic)
  set(why_static-pie)
  set(why_static)
  foreach(candidate IN ITEMS static-pie-packed static-pie static)
    string(REGEX REPLACE "-packed$" "" kind ${candidate})
    if(NOT CIRCLE_AREA_STATIC OR why_${kind})
      continue()
    endif()
    set(try_compile_options ${compile})
    set(try_link ${hardened_link} -${kind})
    if(kind STREQUAL "static-pie")
      list(APPEND try_compile_options -fPIE)
    endif()
    if(candidate STREQUAL "static-pie-packed")
      list(APPEND try_link -Wl,-z,pack-relative-relocs)
    endif()
    circle_area_probe(try "${config}" PROGRAM "${try_compile_options}" "${try_link}")
    if(NOT try_OK)
      # static-pie alone says why it fails, where it does.
      if(NOT candidate STREQUAL "static-pie-packed")
        set(why_${kind} "${try_WHY}")
      endif()
    elseif(try_INTERP AND kind STREQUAL "static-pie" AND try_TYPE STREQUAL "DYN")
      set(why_static-pie "the flags ask for a dynamically linked PIE")
      set(why_static "the flags ask for a PIE")
    elseif(try_INTERP AND kind STREQUAL "static-pie")
      set(why_static-pie "the flags ask for no PIE")
    elseif(try_INTERP)
      set(why_static "the flags ask for a dynamic link")
    elseif(kind STREQUAL "static" AND CMAKE_POSITION_INDEPENDENT_CODE)
      set(why_static "CMAKE_POSITION_INDEPENDENT_CODE asks for a PIE")
    elseif(candidate STREQUAL "static-pie-packed" AND NOT try_RELR)
      # The linker took the option and packed nothing (lld 14, or a target
      # without packed relocations): static-pie without it is the same.
    else()
      # Named by what it is: a static program at a fixed address is -static,
      # however the user's flags made it so (-static -no-pie).
      set(linked ${kind})
      if(kind STREQUAL "static-pie" AND NOT try_TYPE STREQUAL "DYN")
        set(linked static)
        set(why_static-pie "the flags ask for no PIE")
      endif()
      break()
    endif()
  endforeach()
  if(linked STREQUAL "dynamic")
    set(try_compile_options ${compile})
    set(try_link ${hardened_link})
    circle_area_probe(try "${config}" PROGRAM "${try_compile_options}" "${try_link}")
    if(NOT try_OK)
      message(FATAL_ERROR "The toolchain cannot link a program with the flags of "
                          "configuration '${config}': ${try_WHY}")
    endif()
  endif()
  # What the probe tried is what the build gets.
  circle_area_put_flags("${config}" try_compile_options try_link)
  set(CIRCLE_AREA_LINKED_${CONFIG} ${linked})

  file(WRITE ${choices}/config-${CONFIG}.cmake
       "set(LINKED ${linked})\nset(TYPE ${try_TYPE})\nset(INTERP ${try_INTERP})\n"
       "set(RELRO ${try_RELRO})\nset(NOW ${try_NOW})\nset(RELR ${try_RELR})\n"
       "set(FORTIFIED ${fortified})\n")
  if(linked STREQUAL "static-pie")
    set(said "static-pie${unrun}")
  elseif(linked STREQUAL "static")
    set(said "linking -static${unrun}, not -static-pie: ${why_static-pie}")
  elseif(CIRCLE_AREA_STATIC)
    set(said "cannot link statically (-static-pie: ${why_static-pie}; -static: ${why_static})")
    string(APPEND said ": linking dynamically")
  else()
    set(said "linking dynamically")
  endif()
  set(relro "relocations left writable")
  if(try_RELRO)
    set(relro "read-only relocations")
  endif()
  if(try_RELR)
    string(APPEND relro ", packed")
  endif()
  set(now "nothing to bind at start")
  if(try_NOW STREQUAL "ON")
    set(now "bound at start")
  elseif(try_NOW STREQUAL "OFF")
    set(now "bound lazily")
  endif()
  set(fortify "calls not fortified")
  if(fortified)
    set(fortify "fortified calls")
  endif()
  string(STRIP "circle-area ${config}" name)
  message(STATUS "${name}: ${said}; ${relro}, ${now}, ${fortify}")
endforeach()
set(CIRCLE_AREA_EXPECTED ${choices})
