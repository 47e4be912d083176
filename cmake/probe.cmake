# SPDX-License-Identifier: MIT
# The probe with which build-defaults.cmake decides: probe.cpp, built as
# circle-area is built, run, and read with readelf (elf-facts.cmake) and the
# linker's trace.  It works in build-defaults.cmake's folder ${choices}, whose
# directory.cmake holds the options of circle-area's directory, and takes its
# flags from circle_area_flags.

include(${CMAKE_CURRENT_LIST_DIR}/elf-facts.cmake)
set(circle_area_probe_files ${CMAKE_CURRENT_LIST_FILE} ${CMAKE_CURRENT_LIST_DIR}/probe.cpp
                            ${CMAKE_CURRENT_LIST_DIR}/elf-facts.cmake)

# What made a failed build fail: the first thing the compiler or the linker
# says in its log that is neither a warning, nor where it was (the next line
# says what), nor its closing summary, nor the trace; without folders.
function(circle_area_why out log)
  set(${out} "the build failed, saying nothing more" PARENT_SCOPE)
  string(REGEX MATCHALL "[^\n]+" lines "${log}")
  set(where)
  foreach(line IN LISTS lines)
    if(line MATCHES "^(.*): in function [^\n]*:$")
      set(where "${CMAKE_MATCH_1}: ")
    elseif((where OR line MATCHES "^[^ ]*(ld(\\.[a-z]+)?|\\+\\+|collect2|cc1plus): |: (fatal )?error: |^CMake Error")
           AND NOT line MATCHES "warning: |ld returned|linker command failed|: reference to |definition of ")
      string(REGEX REPLACE "^\\([^)]*\\): " "" line "${line}")
      string(REGEX REPLACE "(^|: )[^ :]*/" "\\1" line "${where}${line}")
      set(${out} "${line}" PARENT_SCOPE)
      return()
    else()
      set(where)
    endif()
  endforeach()
endfunction()

# Builds probe.cpp for config with compile and link (lists) in front of the
# user's flags and runs it, in a folder that goes with all that the run
# leaves (gmon.out, .gcda files).  Sets <out>_LOG (the build's output),
# <out>_BUILT, <out>_WHY where it does not build or run, <out>_RUN where it
# was not run or did not run, readelf's facts (elf-facts.cmake), and from
# the linker's trace <out>_FORTIFIED, where the probe's own code calls
# __snprintf_chk, and <out>_LEVEL, where a fortify level was set.
function(circle_area_probe out config compile link)
  circle_area_flags("${config}" "${compile}"
                    "${link};-Wl,--trace-symbol=__snprintf_chk,--trace-symbol=circle_area_fortify_level")
  string(TOUPPER "${config}" CONFIG)
  set(CMAKE_TRY_COMPILE_CONFIGURATION "${config}")
  set(CMAKE_TRY_COMPILE_TARGET_TYPE EXECUTABLE)
  set(flags -DCMAKE_PROJECT_INCLUDE=${choices}/directory.cmake)
  if(multi_config)
    list(APPEND flags -DCMAKE_CONFIGURATION_TYPES=${config})
  endif()
  foreach(variable IN ITEMS CMAKE_EXE_LINKER_FLAGS_${CONFIG} CMAKE_POSITION_INDEPENDENT_CODE
                            CMAKE_INTERPROCEDURAL_OPTIMIZATION
                            CMAKE_INTERPROCEDURAL_OPTIMIZATION_${CONFIG})
    if(DEFINED ${variable})
      list(APPEND flags "-D${variable}=${${variable}}")
    endif()
  endforeach()
  set(program ${choices}/probe)
  set(folder ${choices}/run)
  file(REMOVE_RECURSE ${program} ${folder})
  try_compile(${out}_BUILT SOURCES ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/probe.cpp NO_CACHE
              OUTPUT_VARIABLE ${out}_LOG COPY_FILE ${program} CMAKE_FLAGS ${flags})
  set(${out}_WHY)
  set(${out}_RUN)
  if(NOT ${out}_BUILT)
    circle_area_why(${out}_WHY "${${out}_LOG}")
  elseif(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(${out}_RUN "not run: a cross build with no CMAKE_CROSSCOMPILING_EMULATOR")
  else()
    file(MAKE_DIRECTORY ${folder})
    execute_process(COMMAND ${CMAKE_COMMAND} -E env GCOV_PREFIX=${folder}
                            ${CMAKE_CROSSCOMPILING_EMULATOR} ${program}
                    WORKING_DIRECTORY ${folder} RESULT_VARIABLE status
                    OUTPUT_QUIET ERROR_QUIET TIMEOUT 60)
    if(status MATCHES "^[0-9]+$")
      set(status "exit status ${status}")
    endif()
    if(NOT status STREQUAL "exit status 0")
      set(${out}_RUN "did not run: ${status}")
      set(${out}_WHY "a program linked so does not run (${status})")
    endif()
  endif()
  if(${out}_BUILT)
    circle_area_elf_facts(${CMAKE_READELF} ${program} ${out})
  endif()
  file(REMOVE_RECURSE ${program} ${folder})
  set(${out}_FORTIFIED OFF)
  if(${out}_LOG MATCHES "(^|\n)[^\n(]*\\.o: reference to __snprintf_chk")
    set(${out}_FORTIFIED ON)
  endif()
  set(${out}_LEVEL OFF)
  if(${out}_LOG MATCHES ": definition of circle_area_fortify_level")
    set(${out}_LEVEL ON)
  endif()
  foreach(fact IN ITEMS LOG BUILT WHY RUN FORTIFIED LEVEL TYPE INTERP RELRO NOW RELR SEEN)
    set(${out}_${fact} "${${out}_${fact}}" PARENT_SCOPE)
  endforeach()
endfunction()
