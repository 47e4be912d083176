# SPDX-License-Identifier: MIT
# Cross-builds circle-area for another Linux architecture with Debian's cross
# compiler for it (package g++-<triplet>), linked statically, and runs it
# under qemu's user-mode emulator (package qemu-user-static) wherever CMake or
# CTest needs to run it.
#
#   cmake --preset cross -B build/arm64 -DCROSS_TRIPLET=aarch64-linux-gnu

set(CROSS_TRIPLET "" CACHE STRING "The GNU triplet of the target, e.g. aarch64-linux-gnu")
# The compiler checks' own projects need it too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CROSS_TRIPLET)

# Each target: its triplet, CMake's processor name, Debian's architecture and
# qemu's name for it.
set(cross_targets
  i686-linux-gnu          i686     i386     i386
  aarch64-linux-gnu       aarch64  arm64    aarch64
  arm-linux-gnueabihf     armv7l   armhf    arm
  arm-linux-gnueabi       armv5tel armel    arm
  powerpc64le-linux-gnu   ppc64le  ppc64el  ppc64le
  s390x-linux-gnu         s390x    s390x    s390x
  mips64el-linux-gnuabi64 mips64el mips64el mips64el
  mipsel-linux-gnu        mipsel   mipsel   mipsel
  riscv64-linux-gnu       riscv64  riscv64  riscv64)

list(FIND cross_targets "${CROSS_TRIPLET}" at)
math(EXPR remainder "${at} % 4")
if(at LESS 0 OR NOT remainder EQUAL 0)
  message(FATAL_ERROR "CROSS_TRIPLET must be one of the triplets in ${CMAKE_CURRENT_LIST_FILE}")
endif()
math(EXPR at "${at} + 1")
list(GET cross_targets ${at} CMAKE_SYSTEM_PROCESSOR)
math(EXPR at "${at} + 1")
list(GET cross_targets ${at} CIRCLE_AREA_DEB_ARCH)
math(EXPR at "${at} + 1")
list(GET cross_targets ${at} qemu)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${CROSS_TRIPLET}-g++)
set(CIRCLE_AREA_CXX_PACKAGE g++-${CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH /usr/${CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A static program needs no sysroot under the emulator.
set(CIRCLE_AREA_STATIC ON CACHE BOOL "Link statically: static-pie on Linux, no runtime DLLs on Windows")
# qemu, unless the user names an emulator of their own, or none (an empty
# -DCMAKE_CROSSCOMPILING_EMULATOR=).
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(CROSS_EMULATOR NAMES qemu-${qemu}-static qemu-${qemu} NO_CMAKE_FIND_ROOT_PATH)
  if(CROSS_EMULATOR)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CROSS_EMULATOR})
  endif()
endif()
