# SPDX-License-Identifier: MIT
# The project's defaults, on Linux: the first link of the table below that
# links, runs and is what readelf shows it to be; and the hardening that
# distributions build with (-fstack-protector-strong -fstack-clash-protection
# -fcf-protection less any the compiler refuses or warns about, -z relro
# -z now, and -D_FORTIFY_SOURCE=2 where it fortifies the calls and no level
# is set).  On Windows, -static.  They go in front of the user's flags,
# whose own come later and win.  Each configuration is decided by building
# probe.cpp as circle-area is built, running it (under the emulator when
# cross building), reading it with readelf and tracing its link for calls to
# __snprintf_chk; configure's line says what was seen.  The decision is kept
# in the build folder with what it was made from (circle_area_inputs), and
# made again when any of that changes.  Sets the flag variables,
# CIRCLE_AREA_CONFIGS, CIRCLE_AREA_LINKED_<CONFIG> (static-pie, static,
# dynamic or unknown) and CIRCLE_AREA_EXPECTED, the folder of the decisions.

option(CIRCLE_AREA_HARDENING "Harden the program as distributions do" ${PROJECT_IS_TOP_LEVEL})

get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
set(CIRCLE_AREA_CONFIGS "${CMAKE_BUILD_TYPE}")
if(multi_config)
  set(CIRCLE_AREA_CONFIGS ${CMAKE_CONFIGURATION_TYPES})
endif()
set(choices ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/circle-area-choices)
include(${CMAKE_CURRENT_LIST_DIR}/probe.cmake)

# The links, best first: what the packages and the line call each, what it
# adds to the compile and to the link, and what readelf must show of a
# program it makes: its TYPE (DYN; PIE?: DYN where a PIE is to be had, as
# where PIC is ON or an earlier link made one), an interpreter (INTERP) and
# packed relative relocations (RELR); "-" where either will do.  The last,
# the toolchain's own, stands wherever it links, run or not.
set(circle_area_links
  # linked   | the line says       | compile | link                                    | TYPE | INTERP | RELR
  "static-pie | static-pie          | -fPIE   | -static-pie -Wl,-z,pack-relative-relocs | DYN  | OFF    | ON"
  "static-pie | static-pie          | -fPIE   | -static-pie                             | DYN  | OFF    | -"
  "static     | linking -static     | -       | -static                                 | PIE? | OFF    | -"
  "dynamic    | linking dynamically | -       | -                                       | -    | -      | -")

# The user's general flags, before any configuration's are written, and
# this directory's options.
set(users_cxx "${CMAKE_CXX_FLAGS}")
set(users_link "${CMAKE_EXE_LINKER_FLAGS}")
get_directory_property(options COMPILE_OPTIONS)
get_directory_property(definitions COMPILE_DEFINITIONS)
get_directory_property(link_options LINK_OPTIONS)

# Sets the flag variables of config in the caller: compile and link (lists)
# in front of the user's flags, all in the configuration's own variables
# where it has a name, so that they come before the user's general flags too.
function(circle_area_flags config compile link)
  string(TOUPPER "${config}" CONFIG)
  list(JOIN compile " " compile)
  list(JOIN link " " link)
  set(no_pie)
  if(DEFINED CMAKE_POSITION_INDEPENDENT_CODE AND NOT CMAKE_POSITION_INDEPENDENT_CODE)
    set(no_pie -no-pie)
  endif()
  string(STRIP "${compile} ${users_cxx} ${CMAKE_CXX_FLAGS_${CONFIG}}" compile)
  string(STRIP "${link} ${users_link} ${CMAKE_EXE_LINKER_FLAGS_${CONFIG}} ${no_pie}" link)
  if(config)
    set(CMAKE_CXX_FLAGS "" PARENT_SCOPE)
    set(CMAKE_EXE_LINKER_FLAGS "" PARENT_SCOPE)
    set(CONFIG _${CONFIG})
  endif()
  set(CMAKE_CXX_FLAGS${CONFIG} "${compile}" PARENT_SCOPE)
  set(CMAKE_EXE_LINKER_FLAGS${CONFIG} "${link}" PARENT_SCOPE)
endfunction()

# What config's decision is made from, as one text: the settings, flags and
# options it is made with, and each file it rests on by path, size and time
# of last change: the compiler; the tools, those given where each was found,
# else as the compiler names them (the linker -fuse-ld picks, the static C
# library and rcrt1.o), which <out>_TOOLS lists; readelf; the emulator; and
# this module and the probe's files.
function(circle_area_inputs out config tools)
  string(TOUPPER "${config}" CONFIG)
  set(text "${config}")
  foreach(variable IN ITEMS CIRCLE_AREA_STATIC CIRCLE_AREA_HARDENING users_cxx users_link
                            CMAKE_CXX_FLAGS_${CONFIG} CMAKE_EXE_LINKER_FLAGS_${CONFIG} options
                            definitions link_options CMAKE_POSITION_INDEPENDENT_CODE
                            CMAKE_INTERPROCEDURAL_OPTIMIZATION
                            CMAKE_INTERPROCEDURAL_OPTIMIZATION_${CONFIG} CMAKE_CROSSCOMPILING_EMULATOR)
    string(APPEND text "\n${variable}=${${variable}}")
  endforeach()
  if(NOT tools OR tools MATCHES "(^|;)([^/]|$)")
    separate_arguments(flags UNIX_COMMAND "${users_cxx} ${CMAKE_CXX_FLAGS_${CONFIG}}")
    set(linker ld)
    if("${users_link} ${CMAKE_EXE_LINKER_FLAGS_${CONFIG}};${link_options}" MATCHES ".*-fuse-ld=([^ ;$]+)")
      set(linker ld.${CMAKE_MATCH_1})
    endif()
    set(tools)
    foreach(print IN ITEMS prog-name=${linker} file-name=libc.a file-name=rcrt1.o)
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${flags} -print-${print}
                      OUTPUT_VARIABLE tool OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(NOT IS_ABSOLUTE "${tool}" AND print MATCHES "^prog-name=(.*)")
        unset(tool)
        find_program(tool NAMES ${CMAKE_MATCH_1} NO_CACHE)
      endif()
      list(APPEND tools "${tool}")
    endforeach()
  endif()
  set(emulator)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 name)
    find_program(emulator NAMES ${name} NO_CACHE)
  endif()
  foreach(file IN ITEMS ${CMAKE_CXX_COMPILER} ${tools} ${CMAKE_READELF} ${emulator}
                        ${CMAKE_CURRENT_FUNCTION_LIST_FILE} ${circle_area_probe_files})
    string(APPEND text "\n${file}")
    if(EXISTS "${file}")
      file(REAL_PATH "${file}" file)
      file(SIZE "${file}" size)
      file(TIMESTAMP "${file}" time "%s.%f" UTC)
      string(APPEND text " ${file} ${size} ${time}")
    endif()
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
  set(${out}_TOOLS "${tools}" PARENT_SCOPE)
endfunction()

# Decides config on Linux, and writes the decision in its record, with the
# inputs and tools it was made from.
function(circle_area_decide config inputs tools)
  # This directory's options, definitions and link options, for the probe's
  # build, which evaluates their generator expressions as circle-area's does;
  # whole, as a ";" in one splits it into items.  Those that name a target
  # are left out: only the build has the directory's targets.
  string(ASCII 1 joined)
  set(evaluated 0)
  set(left_out 0)
  set(text)
  foreach(property IN ITEMS COMPILE_OPTIONS COMPILE_DEFINITIONS LINK_OPTIONS)
    get_directory_property(items ${property})
    set(kept)
    set(whole)
    foreach(item IN LISTS items)
      string(APPEND whole "${item}")
      string(REGEX MATCHALL "\\$<" opened "${whole}")
      string(REGEX MATCHALL ">" closed "${whole}")
      list(LENGTH opened opened)
      list(LENGTH closed closed)
      if(opened GREATER closed)
        string(APPEND whole "${joined}")
      elseif(whole MATCHES "\\$<.*TARGET_")
        math(EXPR left_out "${left_out} + 1")
        set(whole)
      else()
        if(opened)
          math(EXPR evaluated "${evaluated} + 1")
        endif()
        list(APPEND kept "${whole}")
        set(whole)
      endif()
    endforeach()
    string(REPLACE "${joined}" ";" kept "${kept}")
    string(APPEND text "set_property(DIRECTORY PROPERTY ${property} [==[${kept}]==])\n")
  endforeach()
  file(WRITE ${choices}/directory.cmake "${text}")
  set(hardening)
  set(relro)
  if(CIRCLE_AREA_HARDENING)
    set(hardening -fstack-protector-strong -fstack-clash-protection -fcf-protection)
    set(relro -Wl,-z,relro -Wl,-z,now)
  endif()
  set(links ${circle_area_links})
  if(NOT CIRCLE_AREA_STATIC)
    list(FILTER links INCLUDE REGEX "^dynamic ")
  endif()

  # The first link that is what its row asks, each tried with the hardening
  # options less those the compiler names in a warning or an error; and why
  # each kind of link before it gave way (its last row's reason).
  set(pie "${CMAKE_POSITION_INDEPENDENT_CODE}")
  set(reasons)
  foreach(row IN LISTS links)
    string(REPLACE "|" ";" row "${row}")
    list(TRANSFORM row STRIP)
    list(TRANSFORM row REPLACE "^-$" "")
    list(POP_FRONT row linked said compile link type interp relr)
    separate_arguments(link UNIX_COMMAND "${link}")
    set(named all)
    while(named)
      circle_area_probe(try "${config}" "${hardening};${compile}" "${relro};${link}")
      set(named)
      foreach(option IN LISTS hardening)
        if(try_LOG MATCHES "(warning|error): [^\n]*${option}")
          list(APPEND named ${option})
        endif()
      endforeach()
      list(REMOVE_ITEM hardening ${named})
    endwhile()
    if(NOT try_WHY AND try_TYPE STREQUAL "DYN")
      set(pie ON)
    endif()
    if(linked STREQUAL "dynamic")
      break()
    elseif(NOT try_WHY AND try_INTERP AND interp STREQUAL "OFF")
      set(try_WHY "it makes a program with an interpreter")
    elseif(NOT try_WHY AND try_TYPE STREQUAL "EXEC"
           AND (type STREQUAL "DYN" OR (pie AND type STREQUAL "PIE?")))
      set(try_WHY "it makes a program at a fixed address")
    elseif(NOT try_WHY AND (try_RELR OR NOT relr STREQUAL "ON"))
      break()
    endif()
    list(FILTER reasons EXCLUDE REGEX "^-${linked}: ")
    if(try_WHY)
      list(APPEND reasons "-${linked}: ${try_WHY}")
    endif()
  endforeach()
  set(compile ${hardening} ${compile})
  set(link ${relro} ${link})
  if(CIRCLE_AREA_HARDENING AND try_BUILT AND NOT try_FORTIFIED AND NOT try_LEVEL)
    circle_area_probe(fortify "${config}" "-D_FORTIFY_SOURCE=2;${compile}" "${link}")
    if(fortify_BUILT AND fortify_FORTIFIED)
      list(PREPEND compile -D_FORTIFY_SOURCE=2)
      set(try_FORTIFIED ON)
    endif()
  endif()

  # The line: the link, why not those before it, what readelf and the
  # linker's trace saw, and what became of the generator expressions.
  list(JOIN reasons "; " reasons)
  if(try_RUN)
    string(APPEND said " (${try_RUN})")
  endif()
  set(calls "calls not fortified")
  if(try_FORTIFIED)
    set(calls "fortified calls")
  endif()
  if(NOT try_BUILT)
    set(linked unknown)
    set(line "built as the toolchain makes it; nothing decided (its own link fails: ${try_WHY})")
  elseif(linked STREQUAL "dynamic" AND CIRCLE_AREA_STATIC)
    set(line "cannot link statically (${reasons}): ${said}; ${try_SEEN}; ${calls}")
  elseif(linked STREQUAL "static" AND reasons)
    set(line "${said}, not ${reasons}; ${try_SEEN}; ${calls}")
  else()
    set(line "${said}; ${try_SEEN}; ${calls}")
  endif()
  if(evaluated OR left_out)
    string(APPEND line "; the directory's generator expressions: ${evaluated} evaluated, "
                       "${left_out} left out as naming a target")
  endif()

  string(TOUPPER "${config}" CONFIG)
  file(WRITE ${choices}/config-${CONFIG}.cmake
       "set(INPUTS [==[${inputs}]==])\nset(TOOLS [==[${tools}]==])\n"
       "set(LINE [==[${line}]==])\nset(LINKED ${linked})\n"
       "set(COMPILE [==[${compile}]==])\nset(LINK [==[${link}]==])\n"
       "set(TYPE ${try_TYPE})\nset(INTERP ${try_INTERP})\nset(RELRO ${try_RELRO})\n"
       "set(NOW ${try_NOW})\nset(RELR ${try_RELR})\nset(FORTIFIED ${try_FORTIFIED})\n")
endfunction()

# Sets <out>_COMPILE, <out>_LINK and <out>_LINKED in the caller for config:
# on Linux, the decision kept where what it was made from is unchanged, else
# one made now; and says what it is.
function(circle_area_decision out config)
  string(STRIP "circle-area ${config}" name)
  string(TOUPPER "${config}" CONFIG)
  set(LINKED unknown)
  set(undecided)
  if(MINGW)
    # Runs on a bare Windows: no libstdc++, libgcc or winpthread DLLs.  The
    # rest of a Windows build is left as the toolchain makes it.
    set(LINKED dynamic)
    if(CIRCLE_AREA_STATIC)
      set(LINKED static)
      set(LINK -static)
    endif()
  elseif(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(undecided "not a Linux build")
  elseif(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    set(undecided "a compiler neither GNU nor Clang")
  elseif(NOT CMAKE_READELF)
    set(undecided "no readelf to read the program with")
  elseif(NOT CIRCLE_AREA_STATIC AND NOT CIRCLE_AREA_HARDENING)
    set(undecided "CIRCLE_AREA_STATIC and CIRCLE_AREA_HARDENING are OFF")
  else()
    set(record ${choices}/config-${CONFIG}.cmake)
    if(EXISTS ${record})
      include(${record})
    endif()
    circle_area_inputs(inputs "${config}" "${TOOLS}")
    set(kept " (kept: what it was decided from is unchanged)")
    if(NOT inputs STREQUAL INPUTS)
      set(kept)
      circle_area_inputs(inputs "${config}" "")
      circle_area_decide("${config}" "${inputs}" "${inputs_TOOLS}")
      include(${record})
    endif()
    message(STATUS "${name}: ${LINE}${kept}")
    set(CIRCLE_AREA_EXPECTED ${choices} PARENT_SCOPE)
  endif()
  if(undecided)
    message(STATUS "${name}: built as the toolchain makes it; nothing decided (${undecided})")
  endif()
  set(${out}_COMPILE "${COMPILE}" PARENT_SCOPE)
  set(${out}_LINK "${LINK}" PARENT_SCOPE)
  set(${out}_LINKED ${LINKED} PARENT_SCOPE)
endfunction()

# Each configuration's flags, written here in this directory's scope, and
# how it is linked, for the packages.
macro(circle_area_configure config)
  circle_area_decision(decided "${config}")
  circle_area_flags("${config}" "${decided_COMPILE}" "${decided_LINK}")
  string(TOUPPER "${config}" CONFIG)
  set(CIRCLE_AREA_LINKED_${CONFIG} ${decided_LINKED})
endmacro()
foreach(config IN LISTS CIRCLE_AREA_CONFIGS)
  circle_area_configure("${config}")
endforeach()
if(NOT CIRCLE_AREA_CONFIGS)
  circle_area_configure("")
endif()
