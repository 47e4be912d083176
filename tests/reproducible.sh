#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the release twice from the committed tree, in two clones in two
# folders of different depth, a few seconds apart, the first with umask 0022
# (Debian 12's for users) and the second with umask 0002 (Debian 13's) and,
# where this runs as root, as another user (nobody), with nothing set by the
# user; and checks that every artifact is the same bytes: the Linux program
# and its .deb and .tar.gz, the .exe and its zip.  Where they differ, it
# names the entries of the packages whose modes differ.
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

# build FOLDER UMASK [USER]: clones the tree into FOLDER and builds there with
# UMASK, as USER where one is given, and prints the artifacts' sums; and into
# FOLDER.modes the mode of every entry of each package.
build() {
	git clone -q . "$1"
	as=
	if [ -n "${3-}" ]; then
		chown -R "$3:" "$1"
		as="setpriv --reuid=$3 --regid=$(id -g "$3") --clear-groups"
	fi
	$as env HOME="$1" sh -c '
		umask "$2"
		cd "$1"
		cmake --workflow --preset packages >build.log 2>&1 &&
		cmake --preset windows -DBUILD_TESTING=OFF >>build.log 2>&1 &&
		cmake --build --preset windows --target circle-area >>build.log 2>&1 &&
		(cd build/windows && cpack -G ZIP) >>build.log 2>&1' sh "$1" "$2" ||
		{ tail -30 "$1/build.log"; exit 1; }
	(cd "$1/build" && sha256sum default/circle-area windows/circle-area.exe &&
		sed 's|  |  default/|' default/SHA256SUMS && sed 's|  |  windows/|' windows/SHA256SUMS)
	for package in "$1"/build/default/*.deb "$1"/build/default/*.tar.gz "$1"/build/windows/*.zip; do
		case $package in
		*.deb) dpkg-deb -c "$package" | awk '{ print $6, $1 }' ;;
		*.tar.gz) tar -tvzf "$package" | awk '{ print $6, $1 }' ;;
		*.zip) zipinfo "$package" | awk 'NF >= 9 && /^[-dl]/ { print $NF, $1 }' ;;
		esac | sed "s|^|${package##*/}: |"
	done >"$1.modes"
}

other=
if [ "$(id -u)" -eq 0 ]; then
	other=nobody
	chmod 755 "$scratch" # for the other user to reach its clone
else
	echo "reproducible: not run as root, so both builds are $(id -un)'s:" \
		"whether the archives depend on who builds them is not checked"
fi
two=$scratch/two/a/longer/path
build "$scratch/one" 0022 >"$scratch/one.sums"
sleep 2
build "$two" 0002 $other >"$scratch/two.sums"
if ! diff -u "$scratch/one.sums" "$scratch/two.sums"; then
	echo "reproducible: two builds of the same commit differ" >&2
	# The entries whose modes differ, as the builder's umask would make them.
	awk 'NR == FNR { first[$1 $2] = $3; next }
		($1 $2) in first && first[$1 $2] != $3 { print "reproducible: " $1 " " $2 " is " \
			first[$1 $2] " in the first build (umask 0022), " $3 " in the second (umask 0002)" }' \
		"$scratch/one.modes" "$two.modes" >&2
	exit 1
fi
cat "$scratch/one.sums"
echo "reproducible: both builds gave these bytes, the first with umask 0022, the second" \
	"with umask 0002, ${other:-$(id -un)}'s"
