# SPDX-License-Identifier: MIT
# How the program is linked: the target program-link, which the start-up
# benchmark's floor shares, and CIRCLE_AREA_LINKED, which says how it came
# out (static-pie, static or dynamic) for the packages.

add_library(program-link INTERFACE)
set(CIRCLE_AREA_LINKED dynamic)
if(CIRCLE_AREA_STATIC AND MINGW)
  # Runs on a bare Windows: no libstdc++, libgcc or winpthread DLLs.
  target_link_options(program-link INTERFACE -static)
  set(CIRCLE_AREA_LINKED static)
elseif(CIRCLE_AREA_STATIC AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  # A run is mostly process start-up; without the dynamic loader it costs
  # half as much, and static-pie keeps address space randomisation.  Packed
  # relative relocations make the program's own relocation at start cheaper.
  # Where the C library has no static archive (Fedora's and others' by
  # default), the program is linked as any other.
  include(CheckLinkerFlag)
  check_linker_flag(CXX -static-pie CIRCLE_AREA_HAVE_STATIC_PIE)
  if(NOT CIRCLE_AREA_HAVE_STATIC_PIE)
    check_linker_flag(CXX -static CIRCLE_AREA_HAVE_STATIC)
  endif()
  if(CIRCLE_AREA_HAVE_STATIC_PIE)
    set_target_properties(program-link PROPERTIES INTERFACE_POSITION_INDEPENDENT_CODE ON)
    target_link_options(program-link INTERFACE -static-pie)
    set(CIRCLE_AREA_LINKED static-pie)
    # Where the target has no packed relocations, GNU ld takes the option
    # and says it ignores it, in a note that --fatal-warnings lets pass.
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie LINKER:-z,pack-relative-relocs)
    check_cxx_source_compiles("int main() { return 0; }" CIRCLE_AREA_HAVE_RELR
                              FAIL_REGEX "pack-relative-relocs ignored")
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    if(CIRCLE_AREA_HAVE_RELR)
      target_link_options(program-link INTERFACE LINKER:-z,pack-relative-relocs)
    endif()
  elseif(CIRCLE_AREA_HAVE_STATIC)
    message(STATUS "The toolchain cannot link -static-pie: linking -static")
    target_link_options(program-link INTERFACE -static)
    set(CIRCLE_AREA_LINKED static)
  else()
    message(STATUS "The toolchain cannot link statically (no static C library): "
                   "linking dynamically")
  endif()
endif()
