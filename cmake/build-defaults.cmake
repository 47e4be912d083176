# SPDX-License-Identifier: MIT
# How the program is built beyond what the user asks for, and the one rule
# that holds for all of it: the project's defaults fill in only what the
# user's own choices leave open.
#
#   the link     -static-pie on Linux: no dynamic loader runs at start, and
#                address space randomisation is kept; -static where the
#                toolchain has no static-pie or the user's flags ask for no
#                PIE; linked as any other program where neither works
#                (a sanitizer, no static C library); -static on Windows
#   hardening    on Linux, as distributions build: -D_FORTIFY_SOURCE=2,
#                -fstack-protector-strong, -fstack-clash-protection,
#                -fcf-protection on x86, and -z relro -z now
#
# The user's choices are their flags, compile and link, general and per
# configuration, from the environment (CXXFLAGS, LDFLAGS) or the command
# line, and CMAKE_POSITION_INDEPENDENT_CODE.  Each configuration is decided
# on its own, by trying: a small program is built with that configuration's
# flags and the defaults put in front of them, where the user's flags win
# wherever they say otherwise; it is run (under the emulator when cross
# building), and readelf says which defaults are still in it.  Only those
# are added.  The compiler options are left out where the user's flags name
# one of the same kind, on or off.
#
# It sets:
#   program-link                 the link, for every program linked as
#                                circle-area is (the tests' and the
#                                benchmark's own among them)
#   CIRCLE_AREA_HARDENING_FLAGS  compile options for the builds of circle-area
#   CIRCLE_AREA_CONFIGS          the configurations: the build type, or each
#                                of a multi-config generator's
#   CIRCLE_AREA_LINKED_<CONFIG>  static-pie, static or dynamic
#   CIRCLE_AREA_EXPECTED         where the build tree holds, for each
#                                configuration, what readelf must find in
#                                circle-area (<CONFIG>.cmake), if anywhere

option(CIRCLE_AREA_HARDENING "Harden the program as distributions do" ON)

add_library(program-link INTERFACE)
set(CIRCLE_AREA_HARDENING_FLAGS)
set(CIRCLE_AREA_EXPECTED)
if(CMAKE_CONFIGURATION_TYPES)
  set(CIRCLE_AREA_CONFIGS ${CMAKE_CONFIGURATION_TYPES})
else()
  set(CIRCLE_AREA_CONFIGS ${CMAKE_BUILD_TYPE})
endif()
foreach(config IN LISTS CIRCLE_AREA_CONFIGS)
  string(TOUPPER "${config}" CONFIG)
  set(CIRCLE_AREA_LINKED_${CONFIG} dynamic)
endforeach()

if(MINGW)
  # Runs on a bare Windows: no libstdc++, libgcc or winpthread DLLs.  The
  # rest of a Windows build is left as the toolchain makes it.
  if(CIRCLE_AREA_STATIC)
    target_link_options(program-link INTERFACE -static)
    foreach(config IN LISTS CIRCLE_AREA_CONFIGS)
      string(TOUPPER "${config}" CONFIG)
      set(CIRCLE_AREA_LINKED_${CONFIG} static)
    endforeach()
  endif()
  return()
endif()
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang"
   OR NOT CMAKE_READELF)
  return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/elf-facts.cmake)
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_QUIET ON)

set(compiler_hardening)
if(CIRCLE_AREA_HARDENING)
  foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "CIRCLE_AREA_HAVE${flag}" have)
    check_cxx_compiler_flag(${flag} ${have})
    if(${have})
      list(APPEND compiler_hardening ${flag})
    endif()
  endforeach()
endif()

set(choices ${CMAKE_BINARY_DIR}/CMakeFiles/build-choices)
# Fortified where snprintf writes into a buffer of known size, as the
# program's own calls do.
file(WRITE ${choices}/probe.cpp [[
#include <cstdio>
int main(int argc, char **argv)
{
	char line[64];
	std::snprintf(line, sizeof line, "%s %d", argv[0], argc);
	return line[0] == '\0';
}
]])
file(WRITE ${choices}/fortify-level.cpp [[
#include <cstdio>
#ifndef _FORTIFY_SOURCE
#error "no fortify level"
#endif
]])

# The first line of a failed build's log that says why, without its path.
function(circle_area_first_error out log)
  set(why "the link failed")
  string(REGEX MATCHALL "[^\n]*(error: |cannot |undefined reference)[^\n]*" lines "${log}")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "ld returned|build stopped|\\*\\*\\*")
      string(REGEX REPLACE "^[^ :]*/" "" why "${line}")
      break()
    endif()
  endforeach()
  set(${out} "${why}" PARENT_SCOPE)
endfunction()

# Builds the probe in configuration config, with compile (a fortify level
# first, other options after the user's flags), first_link in front of the
# user's link flags and then_link after them; runs it if run says so (where
# it can be run); and reads it.  Sets <out>_OK, <out>_WHY where it is not,
# and the facts of elf-facts.cmake.
function(circle_area_try out config run compile first_link then_link)
  string(TOUPPER "${config}" CONFIG)
  set(CMAKE_TRY_COMPILE_CONFIGURATION ${config})
  set(CMAKE_EXE_LINKER_FLAGS "${first_link} ${CMAKE_EXE_LINKER_FLAGS}")
  file(REMOVE ${choices}/probe)
  try_compile(built ${choices}/try ${choices}/probe.cpp
              COMPILE_DEFINITIONS ${compile}
              LINK_OPTIONS ${then_link}
              CMAKE_FLAGS "-DCMAKE_EXE_LINKER_FLAGS_${CONFIG}=${users_link}"
              OUTPUT_VARIABLE log COPY_FILE ${choices}/probe)
  set(ok ${built})
  set(why)
  if(NOT built)
    circle_area_first_error(why "${log}")
  elseif(run AND (CMAKE_CROSSCOMPILING_EMULATOR OR NOT CMAKE_CROSSCOMPILING))
    execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} ${choices}/probe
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
    circle_area_elf_facts(${CMAKE_READELF} ${choices}/probe ${out})
    foreach(fact TYPE INTERP RELRO NOW FORTIFIED)
      set(${out}_${fact} ${${out}_${fact}} PARENT_SCOPE)
    endforeach()
  endif()
  set(${out}_OK ${ok} PARENT_SCOPE)
  set(${out}_WHY "${why}" PARENT_SCOPE)
endfunction()

set(static_pie_configs)
foreach(config IN LISTS CIRCLE_AREA_CONFIGS)
  string(TOUPPER "${config}" CONFIG)
  set(users_compile "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${CONFIG}}")
  set(users_link "${CMAKE_EXE_LINKER_FLAGS_${CONFIG}}")
  # CMAKE_POSITION_INDEPENDENT_CODE, as the user's own flag at the end of
  # theirs: a static-pie link is a PIE; off asks for none.
  set(pie)
  if(DEFINED CMAKE_POSITION_INDEPENDENT_CODE AND NOT CMAKE_POSITION_INDEPENDENT_CODE)
    set(pie -no-pie)
    string(APPEND users_link " -no-pie")
  elseif(CMAKE_POSITION_INDEPENDENT_CODE)
    set(pie -pie)
  endif()

  # A compiler option of the same kind as one of the user's, on or off,
  # stands in its place.
  set(compile)
  foreach(flag IN LISTS compiler_hardening)
    string(REGEX REPLACE "^-f|-strong$" "" kind ${flag})
    if(NOT users_compile MATCHES "-f(no-)?${kind}")
      list(APPEND compile ${flag})
    endif()
  endforeach()
  # A fortify level that the user's flags or the compiler set stands, and
  # so does one that they take away; one that cannot work (no optimiser, no
  # fortified C library) is not added.
  set(fortify)
  if(CIRCLE_AREA_HARDENING)
    set(CMAKE_TRY_COMPILE_CONFIGURATION ${config})
    set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
    try_compile(level ${choices}/try ${choices}/fortify-level.cpp)
    unset(CMAKE_TRY_COMPILE_TARGET_TYPE)
    if(NOT level)
      set(fortify -D_FORTIFY_SOURCE=2)
    endif()
  endif()
  set(hardened_link)
  if(CIRCLE_AREA_HARDENING)
    set(hardened_link "-Wl,-z,relro -Wl,-z,now")
  endif()

  # static-pie, where it stands in front of the user's flags and runs: a
  # -pie or -no-pie of theirs comes later and wins.  Their -pie asks for a
  # dynamic link (a static link at a fixed address would drop the PIE), and
  # so does CMAKE_POSITION_INDEPENDENT_CODE where static-pie cannot be had.
  set(linked dynamic)
  set(tried)
  if(CIRCLE_AREA_STATIC)
    circle_area_try(try ${config} ON "${fortify};-fPIE;${compile}"
                    "${hardened_link} -static-pie" "")
    if(try_OK AND NOT try_INTERP AND try_TYPE STREQUAL "DYN")
      set(linked static-pie)
    elseif(try_OK AND try_TYPE STREQUAL "DYN")
      set(tried "the flags ask for a dynamically linked PIE")
    elseif(NOT try_OK AND pie STREQUAL "-pie")
      set(tried "-static-pie: ${try_WHY}; -static: CMAKE_POSITION_INDEPENDENT_CODE asks for a PIE")
    else()
      set(tried "${try_WHY}")
      if(try_OK)
        set(tried "the flags ask for no PIE")
      endif()
      circle_area_try(try ${config} ON "${fortify};${compile}" "${hardened_link} -static" "")
      if(try_OK AND NOT try_INTERP)
        set(linked static)
      elseif(try_OK)
        set(tried "-static-pie: ${tried}; -static: the flags ask for a dynamic link")
      else()
        set(tried "-static-pie: ${tried}; -static: ${try_WHY}")
      endif()
    endif()
  endif()
  if(linked STREQUAL "dynamic")
    circle_area_try(try ${config} OFF "${fortify};${compile}" "${hardened_link}" "${pie}")
    if(NOT try_OK)
      message(FATAL_ERROR "The toolchain cannot link a program with the flags of "
                          "configuration ${config}: ${try_WHY}")
    endif()
  endif()
  set(CIRCLE_AREA_LINKED_${CONFIG} ${linked})

  # What the probe kept is what the program gets.
  set(link_options)
  if(linked STREQUAL "static-pie")
    list(APPEND static_pie_configs ${config})
    # Where the compiler does not make PIE code by default.
    target_compile_options(program-link INTERFACE $<$<CONFIG:${config}>:-fPIE>)
    set(link_options -static-pie)
    set(said "static-pie")
  elseif(linked STREQUAL "static")
    set(link_options -static)
    set(said "linking -static, not -static-pie: ${tried}")
  else()
    set(link_options ${pie})
    set(said "linking dynamically")
    if(CIRCLE_AREA_STATIC)
      set(said "cannot link statically (${tried}): linking dynamically")
    endif()
  endif()
  if(CIRCLE_AREA_HARDENING AND try_RELRO)
    list(APPEND link_options -Wl,-z,relro)
  endif()
  if(CIRCLE_AREA_HARDENING AND try_NOW)
    list(APPEND link_options -Wl,-z,now)
  endif()
  if(fortify AND try_FORTIFIED)
    list(APPEND compile ${fortify})
  endif()
  foreach(option IN LISTS link_options)
    target_link_options(program-link INTERFACE $<$<CONFIG:${config}>:${option}>)
  endforeach()
  foreach(option IN LISTS compile)
    list(APPEND CIRCLE_AREA_HARDENING_FLAGS $<$<CONFIG:${config}>:${option}>)
  endforeach()

  file(WRITE ${choices}/${CONFIG}.cmake
       "set(LINKED ${linked})\nset(TYPE ${try_TYPE})\nset(INTERP ${try_INTERP})\n"
       "set(RELRO ${try_RELRO})\nset(NOW ${try_NOW})\nset(FORTIFIED ${try_FORTIFIED})\n")
  set(relro "relocations left writable")
  if(try_RELRO)
    set(relro "read-only relocations")
  endif()
  set(now "nothing to bind at start")
  if(try_NOW STREQUAL "ON")
    set(now "bound at start")
  elseif(try_NOW STREQUAL "OFF")
    set(now "bound lazily")
  endif()
  set(fortified "calls not fortified")
  if(try_FORTIFIED)
    set(fortified "fortified calls")
  endif()
  message(STATUS "circle-area ${config}: ${said}; ${relro}, ${now}, ${fortified}")
endforeach()
unset(CMAKE_TRY_COMPILE_CONFIGURATION)
set(CIRCLE_AREA_EXPECTED ${choices})

# Packed relative relocations make a static-pie program's own relocation
# at start cheaper.  Where the target has none, GNU ld takes the option and
# says it ignores it, in a note that --fatal-warnings lets pass.
if(static_pie_configs)
  set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie LINKER:-z,pack-relative-relocs)
  check_cxx_source_compiles("int main() { return 0; }" CIRCLE_AREA_HAVE_RELR
                            FAIL_REGEX "pack-relative-relocs ignored")
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(CIRCLE_AREA_HAVE_RELR)
    foreach(config IN LISTS static_pie_configs)
      target_link_options(program-link INTERFACE
                          $<$<CONFIG:${config}>:-Wl,-z,pack-relative-relocs>)
    endforeach()
  endif()
endif()
unset(CMAKE_REQUIRED_QUIET)
