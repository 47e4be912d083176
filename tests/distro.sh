#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds circle-area as a Debian package build would, and runs the whole test
# table against that build: linked dynamically, with dpkg-buildflags' flags
# (its optimisation and hardening), and build type None, so that CMake adds
# no flags of its own.
#
#   sh tests/distro.sh          the build is in build/distro
set -eu
cd "$(dirname "$0")/.."
command -v dpkg-buildflags >/dev/null ||
	{ echo "distro: dpkg-buildflags is needed (Debian package dpkg-dev)" >&2; exit 2; }
eval "$(dpkg-buildflags --export=sh)"
# CMake takes CXXFLAGS and LDFLAGS from the environment, but not CPPFLAGS.
CXXFLAGS="$CXXFLAGS $CPPFLAGS"
export CXXFLAGS LDFLAGS
dir=build/distro
rm -rf "$dir"
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=None -DCIRCLE_AREA_STATIC=OFF -DBUILD_TESTING=ON
cmake --build "$dir"
ctest --test-dir "$dir" -j2 --output-on-failure --no-tests=error
