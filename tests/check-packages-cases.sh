#!/bin/sh
# SPDX-License-Identifier: MIT
# What tests/check-packages.sh must do with what it is given: pass the Linux
# packages alone; name a zip that is not there as missing, with the command
# that makes it; and still fail a zip that holds what it should not.  Needs
# the Linux packages in build/default and the zip in build/windows, as the
# packages and windows workflows make them, and python3.
#
#   sh tests/check-packages-cases.sh
set -eu
cd "$(dirname "$0")/.."
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
top=$PWD
check() { sh "$top/tests/check-packages.sh" "$@" >"$scratch/said" 2>&1; }

# From another folder, where no build/windows is to be found by chance.
(cd "$scratch" && check "$top/build/default") ||
	{ cat "$scratch/said"; echo "check-packages-cases: the Linux packages alone do not pass" >&2; exit 1; }
echo "the Linux packages alone pass"

# A Windows build folder with no zip in it.
mkdir "$scratch/windows"
cp build/windows/CMakeCache.txt build/windows/CPackConfig.cmake "$scratch/windows"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/windows/CMakeCache.txt)
zip=circle-area-$version-win64.zip
if check build/default "$scratch/windows" ||
	! grep -qx "check-packages: $scratch/windows/$zip is missing: make it with cmake --workflow --preset windows" \
		"$scratch/said"; then
	cat "$scratch/said"
	echo "check-packages-cases: a zip that is not there is not named as missing" >&2
	exit 1
fi
echo "a zip that is not there: $(tail -1 "$scratch/said")"

# The zip with a file more, and its sum made right.
python3 - build/windows/"$zip" "$scratch/windows/$zip" <<'PYTHON'
import shutil, sys, zipfile
shutil.copy(sys.argv[1], sys.argv[2])
with zipfile.ZipFile(sys.argv[2], "a") as package:
    package.writestr(package.namelist()[0].split("/")[0] + "/stray.txt", "stray\r\n")
PYTHON
(cd "$scratch/windows" && sha256sum "$zip" >SHA256SUMS)
if check "$scratch/windows" || ! grep -q "does not hold what it should" "$scratch/said"; then
	cat "$scratch/said"
	echo "check-packages-cases: a zip with a file too many passes" >&2
	exit 1
fi
echo "a zip with a file too many: $(grep 'does not hold' "$scratch/said")"
