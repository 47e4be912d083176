# SPDX-License-Identifier: MIT
# The project's defaults: on Linux a static link and the hardening that
# distributions build with, on Windows -static.  Included before the
# project's programs are made.  It takes CIRCLE_AREA_STATIC, the user's
# flag variables, the toolchain's variables and this folder's options; it
# gives the option CIRCLE_AREA_HARDENING, the flag variables with the
# defaults of the compile in front of the user's own flags (so that theirs
# win), CMAKE_CXX_LINKER_LAUNCHER, CIRCLE_AREA_CONFIGS (the configurations)
# and CIRCLE_AREA_DECIDED, ON where link.cmake decides the link of each
# program made after it, when it is made.
#
# The compile's defaults are -fstack-protector-strong,
# -fstack-clash-protection and -fcf-protection, -fPIE for the static-pie link
# that link.cmake tries first, and -D_FORTIFY_SOURCE=2: each configuration
# gets those its compile takes (compile-check.cmake).  Where nothing can be
# decided, configure says why, once for each configuration.

option(CIRCLE_AREA_HARDENING "Harden the program as distributions do" ${PROJECT_IS_TOP_LEVEL})
include(${CMAKE_CURRENT_LIST_DIR}/compile-check.cmake)

get_property(multi GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
set(CIRCLE_AREA_CONFIGS "${CMAKE_BUILD_TYPE}")
if(multi)
  set(CIRCLE_AREA_CONFIGS ${CMAKE_CONFIGURATION_TYPES})
endif()
set(CIRCLE_AREA_DECIDED OFF)
if(MINGW)
  # Runs on a bare Windows: no libstdc++, libgcc or winpthread DLLs.
  set(undecided)
elseif(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(undecided "not a Linux build")
elseif(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(undecided "a compiler neither GNU nor Clang")
elseif(CMAKE_READELF MATCHES "-NOTFOUND$" AND (CIRCLE_AREA_STATIC OR CIRCLE_AREA_HARDENING))
  # CMake looked for readelf with the compiler; it looks again where it
  # looks for the compiler again, as it will at the next configure now.
  file(REMOVE ${CMAKE_PLATFORM_INFO_DIR}/CMakeCXXCompiler.cmake)
  set(package binutils)
  if(CMAKE_CROSSCOMPILING)
    string(REPLACE "_" "-" package "binutils-${CMAKE_CXX_LIBRARY_ARCHITECTURE}")
  endif()
  circle_area_missing("No readelf is found, to read the program with as it is linked." ${package}
                      "run the same command again; or configure with -DCMAKE_READELF= to build "
                      "the program as the toolchain makes it")
elseif(NOT CMAKE_READELF)
  set(undecided "no readelf to read the program with")
elseif(NOT CIRCLE_AREA_STATIC AND NOT CIRCLE_AREA_HARDENING)
  set(undecided "CIRCLE_AREA_STATIC and CIRCLE_AREA_HARDENING are OFF")
else()
  set(CIRCLE_AREA_DECIDED ON)
endif()
# The links run the program under the emulator: one named that is not there
# is a tool missing, not a program that does not run.
if(CIRCLE_AREA_DECIDED AND CMAKE_CROSSCOMPILING_EMULATOR)
  list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 emulator)
  find_program(emulator_found NAMES ${emulator} NO_CACHE)
  if(NOT emulator_found)
    message(FATAL_ERROR "The emulator ${emulator} (CMAKE_CROSSCOMPILING_EMULATOR) is not found.  "
                        "Install it (qemu's are in the Debian package qemu-user-static), or "
                        "name none with -DCMAKE_CROSSCOMPILING_EMULATOR= and run the same "
                        "command again.")
  endif()
endif()

set(defaults)
if(CIRCLE_AREA_HARDENING)
  set(defaults -fstack-protector-strong -fstack-clash-protection -fcf-protection)
endif()
if(CIRCLE_AREA_STATIC AND (CMAKE_POSITION_INDEPENDENT_CODE OR NOT DEFINED CMAKE_POSITION_INDEPENDENT_CODE))
  list(APPEND defaults -fPIE)
endif()
set(users_cxx "${CMAKE_CXX_FLAGS}")
set(users_link "${CMAKE_EXE_LINKER_FLAGS}")

# Writes config's flags: the defaults in front of the user's general flags
# and the configuration's own, all in the configuration's variables where it
# has a name (in this folder's scope only); and -no-pie after them where
# CMAKE_POSITION_INDEPENDENT_CODE is OFF, which CMake does not add itself.
macro(circle_area_configure config)
  string(TOUPPER "${config}" CONFIG)
  string(STRIP "${users_cxx} ${CMAKE_CXX_FLAGS_${CONFIG}}" flags)
  string(STRIP "${users_link} ${CMAKE_EXE_LINKER_FLAGS_${CONFIG}}" link)
  string(STRIP "circle-area ${config}" name)
  set(compile)
  if(MINGW AND CIRCLE_AREA_STATIC)
    string(PREPEND link "-static ")
  elseif(CIRCLE_AREA_DECIDED)
    circle_area_compile_check("${config}" "${flags}" ${CIRCLE_AREA_HARDENING} ${defaults})
    set(compile "$CACHE{CIRCLE_AREA_COMPILE_${config}}")
  elseif(undecided)
    message(STATUS "${name}: built as the toolchain makes it; nothing decided (${undecided})")
  endif()
  list(JOIN compile " " compile)
  if(DEFINED CMAKE_POSITION_INDEPENDENT_CODE AND NOT CMAKE_POSITION_INDEPENDENT_CODE)
    string(APPEND link " -no-pie")
  endif()
  if(NOT "${config}" STREQUAL "")
    set(CONFIG _${CONFIG})
  endif()
  string(STRIP "${compile} ${flags}" CMAKE_CXX_FLAGS${CONFIG})
  set(CMAKE_EXE_LINKER_FLAGS${CONFIG} "${link}")
endmacro()
foreach(config IN LISTS CIRCLE_AREA_CONFIGS)
  circle_area_configure("${config}")
endforeach()
if(CIRCLE_AREA_CONFIGS)
  set(CMAKE_CXX_FLAGS "")
  set(CMAKE_EXE_LINKER_FLAGS "")
else()
  circle_area_configure("")
endif()

# The launcher, in front of the user's own, and what it decides with.
if(CIRCLE_AREA_DECIDED)
  set(relro)
  if(CIRCLE_AREA_HARDENING)
    set(relro "-Wl,-z,relro\\;-Wl,-z,now")
  endif()
  # The words in front of the link's options: the launcher's, the
  # compiler's after its own (CXX="ccache g++" gives ccache, then g++).
  separate_arguments(arg1 UNIX_COMMAND "${CMAKE_CXX_COMPILER_ARG1}")
  list(LENGTH CMAKE_CXX_LINKER_LAUNCHER length)
  list(LENGTH arg1 words)
  math(EXPR length "${length} + ${words}")
  string(REPLACE ";" "\\;" emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
  set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -DREADELF=${CMAKE_READELF} "-DEMULATOR=${emulator}"
      -DCROSS=${CMAKE_CROSSCOMPILING} -DSTATIC=${CIRCLE_AREA_STATIC} "-DRELRO=${relro}"
      -DPIE=${CMAKE_POSITION_INDEPENDENT_CODE} -DCONFIG=${CMAKE_BUILD_TYPE} -DMULTI=${multi}
      -DLAUNCHER=${length} -P ${CMAKE_CURRENT_LIST_DIR}/link.cmake -- ${CMAKE_CXX_LINKER_LAUNCHER})
endif()
