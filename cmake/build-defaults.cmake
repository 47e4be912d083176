# SPDX-License-Identifier: MIT
# The project's defaults: how circle-area is built beyond what the user asks.
#   the link    on Linux, the first that links, runs and is what it is named
#               for: -static-pie with packed relocations (ELF type DYN, no
#               interpreter, DT_RELR), -static-pie, -static (no interpreter;
#               at a fixed address only where a static-pie link makes no PIE
#               either and CMAKE_POSITION_INDEPENDENT_CODE is not ON), then
#               the toolchain's own; -static on Windows
#   hardening   on Linux: -fstack-protector-strong -fstack-clash-protection
#               -fcf-protection where the compiler takes them without a
#               warning, -z relro -z now, and -D_FORTIFY_SOURCE=2 where no
#               level is set and it fortifies the calls
# They go in front of the user's flags (CMAKE_CXX_FLAGS and
# CMAKE_EXE_LINKER_FLAGS, general and per configuration), whose own come
# later and win; CMAKE_POSITION_INDEPENDENT_CODE OFF adds -no-pie last.  Each
# configuration is decided at every configure by building a small program as
# circle-area is built, running it (under CMAKE_CROSSCOMPILING_EMULATOR when
# cross building) and reading it with readelf; its line says what was seen.
# Sets the flag variables, CIRCLE_AREA_CONFIGS, CIRCLE_AREA_LINKED_<CONFIG>
# (static-pie, static, dynamic or unknown) and CIRCLE_AREA_EXPECTED, the
# folder where the hardening test reads what was decided.

option(CIRCLE_AREA_HARDENING "Harden the program as distributions do" ${PROJECT_IS_TOP_LEVEL})

get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
set(CIRCLE_AREA_CONFIGS "${CMAKE_BUILD_TYPE}")
if(multi_config)
  set(CIRCLE_AREA_CONFIGS ${CMAKE_CONFIGURATION_TYPES})
endif()
set(choices ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/circle-area-choices)
set(users_cxx "${CMAKE_CXX_FLAGS}")
set(users_link "${CMAKE_EXE_LINKER_FLAGS}")

# Sets the flag variables for config in the caller: the defaults (lists) in
# front of the user's flags, all in the configuration's own where there is
# one, so that the defaults come before the user's general flags too.
function(circle_area_set_flags config compile link)
  string(TOUPPER "${config}" CONFIG)
  list(JOIN compile " " compile)
  list(JOIN link " " link)
  if(DEFINED CMAKE_POSITION_INDEPENDENT_CODE AND NOT CMAKE_POSITION_INDEPENDENT_CODE)
    set(no_pie -no-pie)
  endif()
  string(STRIP "${compile} ${users_cxx} ${CMAKE_CXX_FLAGS_${CONFIG}}" compile)
  string(STRIP "${link} ${users_link} ${CMAKE_EXE_LINKER_FLAGS_${CONFIG}} ${no_pie}" link)
  if(CONFIG)
    set(CMAKE_CXX_FLAGS "" PARENT_SCOPE)
    set(CMAKE_EXE_LINKER_FLAGS "" PARENT_SCOPE)
    set(CONFIG _${CONFIG})
  endif()
  set(CMAKE_CXX_FLAGS${CONFIG} "${compile}" PARENT_SCOPE)
  set(CMAKE_EXE_LINKER_FLAGS${CONFIG} "${link}" PARENT_SCOPE)
endfunction()

# Where nothing can be decided, the program is built as the toolchain makes it.
set(undecided)
if(NOT MINGW AND NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(undecided "not a Linux build")
elseif(NOT MINGW AND NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(undecided "a compiler neither GNU nor Clang")
elseif(NOT MINGW AND NOT CMAKE_READELF)
  set(undecided "no readelf to read the program with")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/elf-facts.cmake)

# snprintf into a buffer of known size, as the program's own calls are.
# Where a fortify level was set before the source began (by the user's
# flags, the compiler or a default), the program holds a symbol that says
# so; it is read, so that link time optimisation keeps it.
file(WRITE ${choices}/probe.cpp [[
#include <cstdio>
#ifdef _FORTIFY_SOURCE
extern "C" { volatile int circle_area_fortify_level = _FORTIFY_SOURCE; }
#else
#define circle_area_fortify_level 0
#endif
int main(int argc, char **argv)
{
	char line[64];
	std::snprintf(line, sizeof line, "%s %d", argv[0], argc);
	return line[0] == '\0' && circle_area_fortify_level > 0;
}
]])

# As circle-area's target gets them: this directory's options, definitions
# and link options, a parent's among them, except those that are generator
# expressions, which only a build can evaluate.
get_directory_property(options COMPILE_OPTIONS)
get_directory_property(definitions COMPILE_DEFINITIONS)
get_directory_property(link_options LINK_OPTIONS)
list(TRANSFORM definitions PREPEND -D)
set(probe_options ${options} ${definitions})
list(FILTER probe_options EXCLUDE REGEX "\\$<")
list(FILTER link_options EXCLUDE REGEX "\\$<")

# The first line of a failed build's log in which the compiler or the linker
# speaks (not a warning, not its closing summary), without folders.
function(circle_area_why out log)
  set(${out} "the build failed, saying nothing more" PARENT_SCOPE)
  string(REGEX MATCHALL "[^\n]+" lines "${log}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[^ ]*(ld(\\.[a-z]+)?|\\+\\+|collect2|cc1plus): |: (fatal )?error: "
       AND NOT line MATCHES ": warning: |ld returned|linker command failed")
      string(REGEX REPLACE "^[^ :]*/|CMakeFiles/cmTC_[0-9a-f]+\\.dir/" "" line "${line}")
      set(${out} "${line}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# Builds the probe for config with compile and link (lists) in front of the
# user's flags, as a program (or an object, where link is OBJECT), and sets
# <out>_WHY where it cannot be had (it does not build, the compiler warns
# about an option of compile, or it does not run), <out>_RUN where it was
# not run or did not run, and the program's facts (elf-facts.cmake).
function(circle_area_probe out config compile link)
  circle_area_set_flags("${config}" "${compile}" "${link}")
  string(TOUPPER "${config}" CONFIG)
  set(CMAKE_TRY_COMPILE_CONFIGURATION "${config}")
  set(flags)
  foreach(variable IN ITEMS CMAKE_EXE_LINKER_FLAGS_${CONFIG} CMAKE_POSITION_INDEPENDENT_CODE
                            CMAKE_INTERPROCEDURAL_OPTIMIZATION
                            CMAKE_INTERPROCEDURAL_OPTIMIZATION_${CONFIG})
    if(DEFINED ${variable})
      list(APPEND flags "-D${variable}=${${variable}}")
    endif()
  endforeach()
  set(file ${choices}/probe)
  if(link STREQUAL "OBJECT")
    set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
    set(file ${choices}/probe.a)
  endif()
  file(REMOVE ${file})
  try_compile(built SOURCES ${choices}/probe.cpp NO_CACHE OUTPUT_VARIABLE log
              COPY_FILE ${file} CMAKE_FLAGS ${flags}
              COMPILE_DEFINITIONS ${probe_options} LINK_OPTIONS ${link_options})
  set(why)
  set(run)
  if(NOT built)
    circle_area_why(why "${log}")
  endif()
  foreach(option IN LISTS compile)
    if(log MATCHES "warning: [^\n]*${option}")
      set(why "the compiler warns about ${option}")
    endif()
  endforeach()
  if(NOT why AND NOT link STREQUAL "OBJECT")
    circle_area_elf_facts(${CMAKE_READELF} ${file} ${out})
    foreach(fact IN ITEMS TYPE INTERP RELRO NOW RELR LEVEL FORTIFIED)
      set(${out}_${fact} "${${out}_${fact}}" PARENT_SCOPE)
    endforeach()
    if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
      set(run "not run: a cross build with no CMAKE_CROSSCOMPILING_EMULATOR")
    else()
      # In a folder of its own: a program built to profile leaves gmon.out.
      execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} ${file} WORKING_DIRECTORY ${choices}
                      RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET TIMEOUT 60)
      if(status MATCHES "^[0-9]+$")
        set(status "exit status ${status}")
      endif()
      if(NOT status STREQUAL "exit status 0")
        set(run "did not run: ${status}")
        set(why "a program linked so does not run (${status})")
      endif()
    endif()
  endif()
  set(${out}_WHY "${why}" PARENT_SCOPE)
  set(${out}_RUN "${run}" PARENT_SCOPE)
endfunction()

# Decides config: sets its flags and CIRCLE_AREA_LINKED_<CONFIG> in the
# caller, and says what it saw.
function(circle_area_decide config)
  string(TOUPPER "${config}" CONFIG)
  string(STRIP "circle-area ${config}" name)
  set(compile)
  set(link)
  set(linked unknown)
  if(undecided)
    message(STATUS "${name}: built as the toolchain makes it; nothing decided (${undecided})")
  elseif(MINGW)
    # Runs on a bare Windows: no libstdc++, libgcc or winpthread DLLs.  The
    # rest of a Windows build is left as the toolchain makes it.
    set(linked dynamic)
    if(CIRCLE_AREA_STATIC)
      set(linked static)
      set(link -static)
    endif()
  else()
    if(CIRCLE_AREA_HARDENING)
      set(link -Wl,-z,relro -Wl,-z,now)
      # The compiler options, all at once, or each that the compiler takes.
      set(compile -fstack-protector-strong -fstack-clash-protection -fcf-protection)
      circle_area_probe(object "${config}" "${compile}" OBJECT)
      if(object_WHY)
        set(all ${compile})
        set(compile)
        foreach(option IN LISTS all)
          set(trial ${compile} ${option})
          circle_area_probe(object "${config}" "${trial}" OBJECT)
          if(NOT object_WHY)
            set(compile ${trial})
          endif()
        endforeach()
      endif()
    endif()

    # The links in order, each where the one before gave way; the last, the
    # toolchain's own, stands wherever it links, run or not.
    set(candidates dynamic)
    if(CIRCLE_AREA_STATIC)
      set(candidates packed static-pie static dynamic)
    endif()
    set(packed_compile -fPIE)
    set(packed_link -static-pie -Wl,-z,pack-relative-relocs)
    set(static-pie_compile -fPIE)
    set(static-pie_link -static-pie)
    set(static_link -static)
    set(pie OFF)
    foreach(candidate IN LISTS candidates)
      set(try_compile ${compile} ${${candidate}_compile})
      set(try_link ${link} ${${candidate}_link})
      circle_area_probe(try "${config}" "${try_compile}" "${try_link}")
      if(candidate STREQUAL "static-pie" AND try_TYPE STREQUAL "DYN" AND NOT try_WHY)
        set(pie ON)
      endif()
      if(candidate STREQUAL "dynamic")
        if(try_WHY AND NOT try_RUN)
          message(FATAL_ERROR "The toolchain cannot link a program with the flags of "
                              "configuration '${config}': ${try_WHY}")
        endif()
      elseif(try_WHY)
        set(why_${candidate} "${try_WHY}")
        continue()
      elseif(try_INTERP)
        set(why_${candidate} "it makes a program with an interpreter")
        continue()
      elseif(candidate STREQUAL "packed" AND NOT try_RELR)
        continue()
      elseif(try_TYPE STREQUAL "EXEC"
             AND (NOT candidate STREQUAL "static" OR pie OR CMAKE_POSITION_INDEPENDENT_CODE))
        set(why_${candidate} "it makes a program at a fixed address")
        continue()
      endif()
      break()
    endforeach()
    set(linked static)
    if(try_INTERP)
      set(linked dynamic)
    elseif(try_TYPE STREQUAL "DYN")
      set(linked static-pie)
    endif()

    # The fortify level, where none is set and it fortifies the calls.
    if(CIRCLE_AREA_HARDENING AND NOT try_LEVEL AND try_FORTIFIED STREQUAL "OFF")
      circle_area_probe(fortify "${config}" "-D_FORTIFY_SOURCE=2;${try_compile}" "${try_link}")
      if((NOT fortify_WHY OR fortify_RUN) AND fortify_FORTIFIED)
        list(PREPEND try_compile -D_FORTIFY_SOURCE=2)
        set(try_FORTIFIED ON)
      endif()
    endif()
    set(compile ${try_compile})
    set(link ${try_link})
    file(WRITE ${choices}/config-${CONFIG}.cmake
         "set(LINKED ${linked})\nset(TYPE ${try_TYPE})\nset(INTERP ${try_INTERP})\n"
         "set(RELRO ${try_RELRO})\nset(NOW ${try_NOW})\nset(RELR ${try_RELR})\n"
         "set(FORTIFIED ${try_FORTIFIED})\n")

    # The line: the link, why not the ones before it, and what readelf saw.
    set(said_static-pie static-pie)
    set(said_static "linking -static")
    set(said_dynamic "linking dynamically")
    set(said "${said_${linked}}")
    if(try_RUN)
      string(APPEND said " (${try_RUN})")
    endif()
    if(linked STREQUAL "static" AND why_static-pie)
      string(APPEND said ", not -static-pie: ${why_static-pie}")
    elseif(linked STREQUAL "dynamic" AND CIRCLE_AREA_STATIC)
      set(said "cannot link statically (-static-pie: ${why_static-pie}; -static: ${why_static}): ${said}")
    endif()
    set(seen "no GNU_RELRO")
    if(try_RELRO)
      set(seen "GNU_RELRO")
    endif()
    if(try_RELR)
      string(APPEND seen ", DT_RELR")
    endif()
    set(now_ON ", BIND_NOW")
    set(now_OFF ", no BIND_NOW")
    set(now_n/a ", no dynamic section")
    set(calls_ON "fortified calls")
    set(calls_OFF "calls not fortified")
    set(calls_unknown "calls not known (the program has no symbol table)")
    message(STATUS "${name}: ${said}; ${seen}${now_${try_NOW}}; ${calls_${try_FORTIFIED}}")
  endif()
  circle_area_set_flags("${config}" "${compile}" "${link}")
  foreach(variable IN ITEMS CMAKE_CXX_FLAGS CMAKE_EXE_LINKER_FLAGS)
    set(${variable} "${${variable}}" PARENT_SCOPE)
    set(${variable}_${CONFIG} "${${variable}_${CONFIG}}" PARENT_SCOPE)
  endforeach()
  set(CIRCLE_AREA_LINKED_${CONFIG} ${linked} PARENT_SCOPE)
endfunction()

foreach(config IN LISTS CIRCLE_AREA_CONFIGS)
  circle_area_decide("${config}")
endforeach()
if(NOT CIRCLE_AREA_CONFIGS)
  circle_area_decide("")
endif()
if(NOT MINGW AND NOT undecided)
  set(CIRCLE_AREA_EXPECTED ${choices})
endif()
