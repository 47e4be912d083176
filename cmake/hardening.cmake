# SPDX-License-Identifier: MIT
# The hardening distributions build their programs with, where the toolchain
# has it: fortified C library calls, stack protection, control-flow
# protection on x86, and relocations made read-only at start (full RELRO).
# What the user's flags already choose stands: a packager's fortify level, or
# their own stack protection, is neither lowered nor doubled.
# CIRCLE_AREA_HARDENING_FLAGS is for the program's compiles; the link options
# go on program-link, so that the benchmark's floor is linked the same way.
# CIRCLE_AREA_FORTIFIED says whether the C library's calls are fortified.
# Windows builds are left as they are.

option(CIRCLE_AREA_HARDENING "Harden the program as distributions do" ON)
set(CIRCLE_AREA_HARDENING_FLAGS)
set(CIRCLE_AREA_HARDENED_LINK OFF)
set(CIRCLE_AREA_FORTIFIED OFF)
if(CIRCLE_AREA_HARDENING AND NOT WIN32 AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  include(CheckCXXCompilerFlag)
  include(CheckCXXSourceCompiles)
  include(CheckLinkerFlag)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  set(users_flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}}")

  foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
    # A choice of the user's of the same kind, on or off, stands.
    string(REGEX REPLACE "^-f|-strong$" "" kind ${flag})
    if(users_flags MATCHES "-f(no-)?${kind}")
      continue()
    endif()
    string(MAKE_C_IDENTIFIER "CIRCLE_AREA_HAVE${flag}" have)
    check_cxx_compiler_flag(${flag} ${have})
    if(${have})
      list(APPEND CIRCLE_AREA_HARDENING_FLAGS ${flag})
    endif()
  endforeach()

  # Fortified calls need the optimiser; a Debug build goes without.  The
  # level the user's flags set stands, the last one if several do; so does
  # the compiler's own default (Ubuntu's is 3).  Only where neither sets one
  # is it 2.
  string(REGEX MATCHALL "-[DU] *_FORTIFY_SOURCE(=[0-9]+)?" levels "${users_flags}")
  if(levels)
    list(GET levels -1 level)
    if(level MATCHES "^-D *_FORTIFY_SOURCE(=[1-9][0-9]*)?$")
      set(CIRCLE_AREA_FORTIFIED ON)
    endif()
  elseif(NOT config STREQUAL "DEBUG")
    set(CMAKE_REQUIRED_FLAGS -O2)
    check_cxx_source_compiles("#if !_FORTIFY_SOURCE\n#error\n#endif\nint main() { return 0; }"
                              CIRCLE_AREA_FORTIFIED_BY_DEFAULT)
    unset(CMAKE_REQUIRED_FLAGS)
    if(NOT CIRCLE_AREA_FORTIFIED_BY_DEFAULT)
      list(APPEND CIRCLE_AREA_HARDENING_FLAGS $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
    endif()
    set(CIRCLE_AREA_FORTIFIED ON)
  endif()

  check_linker_flag(CXX "LINKER:-z,relro,-z,now" CIRCLE_AREA_HAVE_RELRO_NOW)
  if(CIRCLE_AREA_HAVE_RELRO_NOW)
    target_link_options(program-link INTERFACE LINKER:-z,relro,-z,now)
    set(CIRCLE_AREA_HARDENED_LINK ON)
  endif()
endif()
