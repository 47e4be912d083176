# SPDX-License-Identifier: MIT
# Which of the project's compile options circle-area's compile takes:
#
#   circle_area_compile_check(CONFIG FLAGS FORTIFY OPTIONS...)
#
# sets the cache's CIRCLE_AREA_COMPILE_<CONFIG> to those OPTIONS that the
# compile of configuration CONFIG, with FLAGS, takes as it takes none of
# them, with -D_FORTIFY_SOURCE=2 before them where FORTIFY is ON, no level is
# set and the level fortifies the calls.  compile-check.cpp is compiled as the program is: with FLAGS
# (the user's and the configuration's), this folder's options and definitions
# (those in generator expressions, which only the build knows, left out),
# the compiler's launcher and target, and the sysroot; then with OPTIONS in
# front.  Where that makes the compiler say anything, each of OPTIONS is
# tried alone beside the plain compile, and those that change what it says,
# more than by naming the option, are left out.  A level is set where any of those flags, options or
# definitions names _FORTIFY_SOURCE, or where the source finds one set.  The
# check is made again only where its command has changed since the last
# (CIRCLE_AREA_CHECKED_<CONFIG>).
function(circle_area_compile_check config flags fortify)
  get_directory_property(options COMPILE_OPTIONS)
  get_directory_property(definitions COMPILE_DEFINITIONS)
  # The compiler is one word, whatever its path holds; CXX's words after it.
  separate_arguments(words UNIX_COMMAND "${CMAKE_CXX_COMPILER_ARG1}")
  separate_arguments(flags UNIX_COMMAND "${flags}")
  # All that they name, generator expressions and all: a level of the user's.
  set(named "${flags};${options};${definitions}")
  string(GENEX_STRIP "${options}" options)
  string(GENEX_STRIP "${definitions}" definitions)
  list(TRANSFORM definitions REPLACE "^." "-D\\0")
  if(CMAKE_CXX_COMPILER_TARGET)
    list(APPEND flags ${CMAKE_CXX_COMPILE_OPTIONS_TARGET}${CMAKE_CXX_COMPILER_TARGET})
  endif()
  if(CMAKE_SYSROOT)
    list(APPEND flags ${CMAKE_CXX_COMPILE_OPTIONS_SYSROOT}${CMAKE_SYSROOT})
  endif()
  set(command ${CMAKE_CXX_COMPILER_LAUNCHER} ${CMAKE_CXX_COMPILER} ${words} ${definitions})
  # The rest of the command, and where it runs: in CMake's own folder, where
  # a compile for coverage leaves its notes.
  set(tail ${flags} ${options} ${CMAKE_CXX17_STANDARD_COMPILE_OPTION} -fno-lto -S -o -
      ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/compile-check.cpp WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/CMakeFiles)
  set(checked "${fortify};${named};${ARGN};${command};${tail}")
  if(checked STREQUAL "$CACHE{CIRCLE_AREA_CHECKED_${config}}")
    return()
  endif()

  execute_process(COMMAND ${command} ${ARGN} ${tail} RESULT_VARIABLE failed
                  OUTPUT_VARIABLE made ERROR_VARIABLE said)
  set(kept ${ARGN})
  if(failed OR said)
    set(kept)
    execute_process(COMMAND ${command} ${tail} RESULT_VARIABLE failed
                    OUTPUT_VARIABLE made ERROR_VARIABLE plain)
    foreach(option IN LISTS ARGN)
      execute_process(COMMAND ${command} ${option} ${tail} RESULT_VARIABLE wrong
                      OUTPUT_QUIET ERROR_VARIABLE said)
      # A compiler launcher may repeat the command: the option itself is no news.
      string(REPLACE "${option} " "" said "${said}")
      if(NOT failed AND NOT wrong AND said STREQUAL plain)
        list(APPEND kept ${option})
      endif()
    endforeach()
  endif()
  if(fortify AND NOT named MATCHES "_FORTIFY_SOURCE" AND made MATCHES "__snprintf_chk"
     AND NOT made MATCHES "circle_area_level_set")
    list(PREPEND kept -D_FORTIFY_SOURCE=2)
  endif()
  set(CIRCLE_AREA_CHECKED_${config} "${checked}" CACHE INTERNAL "What the compile was checked with")
  set(CIRCLE_AREA_COMPILE_${config} "${kept}" CACHE INTERNAL "The compile options it takes")
endfunction()
