#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the release twice from the committed tree, in two clones in two
# folders of different depth, a few seconds apart and, where this runs as
# root, the second time as another user (nobody), with nothing set by the
# user; and checks that every artifact is the same bytes: the Linux program
# and its .deb and .tar.gz, the .exe and its zip.
#
#   sh tests/reproducible.sh
#
# Needs what the packages and the Windows build need (see the README).
set -eu
cd "$(dirname "$0")/.."
command -v git >/dev/null || { echo "reproducible: git is needed (Debian package git)" >&2; exit 2; }
unset SOURCE_DATE_EPOCH
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# build FOLDER [USER]: clones the tree into FOLDER and builds there, as USER
# where one is given, and prints the artifacts' sums.
build() {
	git clone -q . "$1"
	as=
	if [ -n "${2-}" ]; then
		chown -R "$2:" "$1"
		as="setpriv --reuid=$2 --regid=$(id -g "$2") --clear-groups"
	fi
	$as env HOME="$1" sh -c '
		cd "$1"
		cmake --workflow --preset packages >build.log 2>&1 &&
		cmake --preset windows -DBUILD_TESTING=OFF >>build.log 2>&1 &&
		cmake --build --preset windows --target circle-area >>build.log 2>&1 &&
		(cd build/windows && cpack -G ZIP) >>build.log 2>&1' sh "$1" ||
		{ tail -30 "$1/build.log"; exit 1; }
	(cd "$1/build" && sha256sum default/circle-area windows/circle-area.exe &&
		sed 's|  |  default/|' default/SHA256SUMS && sed 's|  |  windows/|' windows/SHA256SUMS)
}

other=
if [ "$(id -u)" -eq 0 ]; then
	other=nobody
	chmod 755 "$scratch" # for the other user to reach its clone
else
	echo "reproducible: not run as root, so both builds are $(id -un)'s:" \
		"whether the archives depend on who builds them is not checked"
fi
build "$scratch/one" >"$scratch/one.sums"
sleep 2
build "$scratch/two/a/longer/path" $other >"$scratch/two.sums"
if ! diff -u "$scratch/one.sums" "$scratch/two.sums"; then
	echo "reproducible: two builds of the same commit differ" >&2
	exit 1
fi
cat "$scratch/one.sums"
echo "reproducible: both builds gave these bytes, the second ${other:-$(id -un)}'s"
