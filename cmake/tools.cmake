# SPDX-License-Identifier: MIT
# The C++ compiler, looked for before CMake looks for it.  Where it is
# missing, configure stops here and names the Debian package that brings
# it, having cached nothing that CMake derives from the compiler: CMake's
# own search, once it has failed, leaves the build folder with no flags for
# its build types and the host's archiver and strip for good, so that the
# same command, run again once the compiler is there, would build another
# program than a fresh folder does.  Included between project(), which
# reads the toolchain file, and enable_language(CXX).  Takes
# CMAKE_CXX_COMPILER (from the cache, a preset or a toolchain file), else
# CXX's first word, else c++, g++ and clang++, and CIRCLE_AREA_CXX_PACKAGE,
# a toolchain file's name for its compiler's package; gives the function
# circle_area_missing (missing.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/missing.cmake)
set(compiler "${CMAKE_CXX_COMPILER}")
if(NOT compiler)
  string(REGEX MATCH "^[^ ]+" compiler "$ENV{CXX}")
endif()
if(NOT compiler)
  set(compiler c++ g++ clang++)
endif()
# On PATH, where whoever runs the command would find it.
find_program(compiler_found NAMES ${compiler} NO_CMAKE_SYSTEM_PATH NO_CACHE)
if(NOT compiler_found)
  set(package "${CIRCLE_AREA_CXX_PACKAGE}")
  if(NOT package AND compiler MATCHES "^clang")
    set(package clang)
  elseif(NOT package)
    set(package g++)
  endif()
  list(JOIN compiler " or " compiler)
  circle_area_missing("No C++ compiler is found on PATH (${compiler})." ${package}
                      "run the same command again")
endif()
