#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds circle-area as a Debian package build would, and runs the whole test
# table against that build: linked dynamically, with dpkg-buildflags' flags
# (its optimisation and hardening), and build type None, so that CMake adds
# no flags of its own.  The fortify level is raised to 3, as newer
# distributions build, and must stand in the compile command: the build adds
# no level of its own over a packager's.
#
#   sh tests/distro.sh          the build is in build/distro
set -eu
cd "$(dirname "$0")/.."
command -v dpkg-buildflags >/dev/null ||
	{ echo "distro: dpkg-buildflags is needed (Debian package dpkg-dev)" >&2; exit 2; }
eval "$(dpkg-buildflags --export=sh)"
# CMake takes CXXFLAGS and LDFLAGS from the environment, but not CPPFLAGS.
CPPFLAGS=$(echo "$CPPFLAGS" | sed 's/-D_FORTIFY_SOURCE=[0-9]*//')
CXXFLAGS="$CXXFLAGS $CPPFLAGS -D_FORTIFY_SOURCE=3"
export CXXFLAGS LDFLAGS
dir=build/distro
rm -rf "$dir"
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=None -DCIRCLE_AREA_STATIC=OFF -DBUILD_TESTING=ON \
	-DCMAKE_EXPORT_COMPILE_COMMANDS=ON
levels=$(grep -o -- '_FORTIFY_SOURCE[=0-9]*' "$dir/compile_commands.json" | sort -u | xargs)
[ "$levels" = "_FORTIFY_SOURCE=3" ] ||
	{ echo "distro: the program is compiled with $levels, not the packager's level 3 alone" >&2; exit 1; }
cmake --build "$dir"
ctest --test-dir "$dir" -j2 --output-on-failure --no-tests=error
