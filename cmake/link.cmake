# SPDX-License-Identifier: MIT
# The link of circle-area's programs, decided where it is made: CMake runs
# this script in front of each of their link commands, as their linker
# launcher (build-defaults.cmake):
#
#   cmake -DREADELF=... -DEMULATOR=... -DCROSS=... -DSTATIC=... -DRELRO=...
#         -DPIE=... -DCONFIG=... -DMULTI=... -DLAUNCHER=N -P link.cmake -- COMMAND...
#
# COMMAND is the link as CMake made it: the user's own linker launcher, the
# compiler and the words that CXX gives after it (N words besides the
# compiler), then the rest.  Each link of the table below is added to that
# very command, right after the compiler, so that the user's flags, later,
# win; with RELRO (-z relro -z now, where the program is hardened).  The
# first whose program is what its row asks stands: it links, it answers a
# radius (under EMULATOR where CROSS, unless there is none), and readelf
# shows it so (elf-facts.cmake).  Where none links, COMMAND runs as it came,
# and fails as it would.  The linker's trace of __snprintf_chk, the
# fortified call, in one more link of the same command into a file that
# goes, tells whether the program's own objects call it.  One line says what
# was made and why, "PROGRAM CONFIG: ..." (in a MULTI-config build, CONFIG
# is the folder of the object, or the name of the response file, that comes
# last before -o), and is written to PROGRAM.link.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/elf-facts.cmake)

# Why a link failed: the first error of the compiler's or the linker's that
# is neither a warning nor the summary, without folders or section offsets;
# a line that says where ("...: in function `f':") taken with the next,
# which says what; else that it said nothing more.
function(circle_area_why out said)
  string(REGEX REPLACE ": in function [^\n]*:\n" ": " said "${said}")
  string(REGEX REPLACE "[^\n]*(warning: |ld returned|linker command failed)[^\n]*" "" said "${said}")
  string(REGEX MATCH "[^ \n]*(ld(\\.[a-z]+)?|\\+\\+): [^\n]*|[^\n]*: (fatal )?error: [^\n]*|the link failed, saying nothing more"
         why "${said}\nthe link failed, saying nothing more")
  string(REGEX REPLACE "(^|: )(\\(\\.[^)]*\\): |[^ :]*/)" "\\1" why "${why}")
  set(${out} "${why}" PARENT_SCOPE)
endfunction()

# The command: all after "--"; its head, up to the compiler's last word.
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(at RANGE 1 ${last})
  if(DEFINED command)
    list(APPEND command "${CMAKE_ARGV${at}}")
  elseif(CMAKE_ARGV${at} STREQUAL "--")
    set(command "")
  endif()
endforeach()
math(EXPR at "${LAUNCHER} + 1")
list(SUBLIST command 0 ${at} head)
list(SUBLIST command ${at} -1 tail)
string(REGEX MATCH ";-o;([^;]+)" program ";${tail}")
get_filename_component(program "${CMAKE_MATCH_1}" ABSOLUTE)
get_filename_component(name "${program}" NAME)
if(MULTI AND tail MATCHES "\\.dir/([^/;]+)/[^;]*\\.o;-o;|\\.([^./;]+)\\.rsp;-o;")
  set(CONFIG ${CMAKE_MATCH_1}${CMAKE_MATCH_2})
endif()
string(STRIP "${name} ${CONFIG}" name)
# A program built to profile writes gmon.out where it runs, one built for
# coverage its .gcda files under GCOV_PREFIX, or its .profraw files where
# LLVM_PROFILE_FILE says: all into a folder that goes.
set(ENV{GCOV_PREFIX} ${program}.run)
set(ENV{LLVM_PROFILE_FILE} ${program}.run/%p.profraw)

# The links, best first: what it is, what it adds, and whether its program
# must have packed relocations.  A static program has no interpreter, and a
# static-pie one is position-independent, as a -static one must be where
# PIE is ON or an earlier link made a PIE.  The toolchain's own, the last,
# stands wherever it links, run or not.  Each kind's reason is its last
# link's.
set(links static-pie "-static-pie -Wl,-z,pack-relative-relocs" ON static-pie -static-pie ""
          static -static "" dynamic "" "")
if(NOT STATIC)
  set(links dynamic "" "")
endif()
while(links)
  list(POP_FRONT links kind options relr)
  separate_arguments(options UNIX_COMMAND "${options}")
  execute_process(COMMAND ${head} ${options} ${RELRO} ${tail}
                  RESULT_VARIABLE failed OUTPUT_VARIABLE said ERROR_VARIABLE said)
  set(ran)
  set(why_${kind})
  if(failed)
    circle_area_why(why_${kind} "${said}")
    continue()
  elseif(CROSS AND NOT EMULATOR)
    set(ran " (not run: a cross build with no CMAKE_CROSSCOMPILING_EMULATOR)")
  else()
    file(WRITE $ENV{GCOV_PREFIX}/radius "5\n")
    execute_process(COMMAND ${EMULATOR} ${program} INPUT_FILE $ENV{GCOV_PREFIX}/radius
                    WORKING_DIRECTORY $ENV{GCOV_PREFIX} RESULT_VARIABLE status
                    OUTPUT_QUIET ERROR_QUIET TIMEOUT 60)
    file(REMOVE_RECURSE $ENV{GCOV_PREFIX})
    string(REGEX REPLACE "^[0-9]+$" "exit status \\0" status "${status}")
    if(NOT status STREQUAL "exit status 0")
      set(ran " (did not run: ${status})")
      set(why_${kind} "a program linked so does not run (${status})")
    endif()
  endif()
  circle_area_elf_facts(${READELF} ${program} made)
  if(made_DYN AND NOT why_${kind})
    set(PIE ON)
  endif()
  if(why_${kind} OR kind STREQUAL "dynamic")
    # Nothing more to ask of it.
  elseif(made_INTERP)
    set(why_${kind} "it makes a program with an interpreter")
  elseif(NOT made_DYN AND (kind STREQUAL "static-pie" OR PIE))
    set(why_${kind} "it makes a program at a fixed address")
  endif()
  if(kind STREQUAL "dynamic" OR (NOT why_${kind} AND (made_RELR OR NOT relr)))
    break()
  endif()
endwhile()

# The calls of the program's own objects, as the linker traces them, in a
# link of the same command beside the program: GNU ld takes its trace for a
# warning, which the user's --fatal-warnings would make fatal.
set(calls "calls not fortified")
execute_process(COMMAND ${head} ${options} ${RELRO} ${tail} -o ${program}.traced -Wl,--no-fatal-warnings
                        -Wl,--trace-symbol=__snprintf_chk OUTPUT_VARIABLE traced ERROR_VARIABLE traced)
file(REMOVE ${program}.traced)
if(traced MATCHES "(^|\n)[^\n(]*\\.o: reference to __snprintf_chk")
  set(calls "fortified calls")
endif()
# What was made, in the line's words, and why not a link before it.
string(REGEX REPLACE "^static$" "linking -static" line "${made_LINKED}")
string(REPLACE "dynamic" "linking dynamically" line "${line}")
if(kind STREQUAL "static")
  string(APPEND line ", not -static-pie: ${why_static-pie}")
elseif(kind STREQUAL "dynamic" AND STATIC)
  set(line "cannot link statically (-static-pie: ${why_static-pie}; -static: ${why_static}): ${line}")
endif()
set(line "${line}${ran}; ${made_SEEN}; ${calls}")
if(failed)
  execute_process(COMMAND ${head} ${tail} RESULT_VARIABLE failed OUTPUT_VARIABLE said ERROR_VARIABLE said)
  circle_area_why(why "${said}")
  set(line "built as the toolchain makes it; nothing decided (its own link fails: ${why})")
  if(NOT failed)
    set(line "built as the toolchain makes it; nothing decided (its link with -z relro -z now fails: ${why_dynamic})")
  endif()
endif()
string(STRIP "${said}" said)
if(said)
  message(NOTICE "${said}")
endif()
message(STATUS "${name}: ${line}")
file(WRITE ${program}.link "${line}\n")
if(failed)
  file(REMOVE ${program})
  message(FATAL_ERROR "${name}: the link fails")
endif()
