# SPDX-License-Identifier: MIT
# The hardening distributions build their programs with, where the toolchain
# has it: fortified C library calls, stack protection, control-flow
# protection on x86, and relocations made read-only at start (full RELRO).
# CIRCLE_AREA_HARDENING_FLAGS is for the program's compiles; the link options
# go on program-link, so that the benchmark's floor is linked the same way.
# Windows builds are left as they are.

option(CIRCLE_AREA_HARDENING "Harden the program as distributions do" ON)
set(CIRCLE_AREA_HARDENING_FLAGS)
set(CIRCLE_AREA_HARDENED_LINK OFF)
if(CIRCLE_AREA_HARDENING AND NOT WIN32 AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  include(CheckCXXCompilerFlag)
  include(CheckLinkerFlag)
  foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "CIRCLE_AREA_HAVE${flag}" have)
    check_cxx_compiler_flag(${flag} ${have})
    if(${have})
      list(APPEND CIRCLE_AREA_HARDENING_FLAGS ${flag})
    endif()
  endforeach()
  # Fortified calls need the optimiser; a Debug build goes without.
  list(APPEND CIRCLE_AREA_HARDENING_FLAGS
       $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2>)
  check_linker_flag(CXX "LINKER:-z,relro,-z,now" CIRCLE_AREA_HAVE_RELRO_NOW)
  if(CIRCLE_AREA_HAVE_RELRO_NOW)
    target_link_options(program-link INTERFACE LINKER:-z,relro,-z,now)
    set(CIRCLE_AREA_HARDENED_LINK ON)
  endif()
endif()
