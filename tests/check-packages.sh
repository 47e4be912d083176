#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks the release packages that CPack made, in each build folder given:
# the Linux packages of build/default (the packages workflow), the zip of
# build/windows (the windows workflow), or both.  What each package holds,
# its folders' modes and owners, that lintian finds nothing to note in the
# .deb, that SHA256SUMS is right, and that the program installed from the
# .deb runs; and that the README's uninstall takes away what its install
# wrote from the Linux build folder.  A package that is not there is named
# as missing, with the command that makes it.
#
#   check-packages.sh BUILD_DIR...     e.g. build/default build/windows
set -eu
[ $# -gt 0 ] || { echo "usage: check-packages.sh BUILD_DIR... (build/default, build/windows)" >&2; exit 2; }
linux= windows=
for dir; do
	generators=$(sed -n 's/^set(CPACK_GENERATOR "\(.*\)")$/\1/p' "$dir/CPackConfig.cmake" 2>/dev/null || true)
	case $generators in
	ZIP) windows=$dir ;;
	*DEB*) linux=$dir ;;
	*)
		echo "check-packages: $dir is not a folder that a workflow of packages configured:" \
			"cmake --workflow --preset packages makes build/default, and" \
			"cmake --workflow --preset windows makes build/windows" >&2
		exit 2
		;;
	esac
done
needs="sha256sum:coreutils"
[ -z "$windows" ] || needs="$needs unzip:unzip zipinfo:unzip"
[ -z "$linux" ] || needs="$needs dpkg-deb:dpkg tar:tar gzip:gzip lintian:lintian"
missing=
for tool in $needs; do
	command -v "${tool%%:*}" >/dev/null || missing="$missing ${tool#*:}"
done
if [ -n "$missing" ]; then
	# shellcheck disable=SC2086 # one word per package
	missing=$(printf '%s\n' $missing | sort -u | paste -sd ' ')
	printf 'check-packages: the checks need Debian packages that are not installed. Install, as root:\n  %s\nthen run the same command again.\n' \
		"apt-get install -y --no-install-recommends $missing" >&2
	exit 2
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Fails where a package that a folder's build makes is not there.
present() { # FILE WORKFLOW
	[ -f "$1" ] ||
		{ echo "check-packages: $1 is missing: make it with cmake --workflow --preset $2" >&2; exit 1; }
}

# Checks that every folder in a package's verbose listing (on standard
# input) is drwxr-xr-x, as Debian wants them and whatever the umask of whoever
# built it: a folder of 0700 that apt installs keeps everyone else out.
folders() {
	wrong=$(awk '/^d/ && $1 != "drwxr-xr-x" { print "check-packages: " package ": folder " $NF " is " $1 ", not drwxr-xr-x" }' package="$1")
	if [ -n "$wrong" ]; then
		echo "$wrong" >&2
		exit 1
	fi
	echo "$1: every folder is drwxr-xr-x"
}

# Compares a package's listing with what it must hold, and nothing more.
holds() {
	package=$1
	shift
	printf '%s\n' "$@" | sort >"$scratch/want"
	sort >"$scratch/got"
	if ! diff -u "$scratch/want" "$scratch/got"; then
		echo "check-packages: $package does not hold what it should" >&2
		exit 1
	fi
	echo "$package: holds $*"
}

if [ -n "$windows" ]; then
	version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$windows/CMakeCache.txt")
	zip=$windows/circle-area-$version-win64.zip
	present "$zip" windows
	unzip -Z1 "$zip" | grep -v '/$' | holds "$zip" \
		"circle-area-$version-win64/circle-area.exe" \
		"circle-area-$version-win64/README.txt" \
		"circle-area-$version-win64/LICENSE.txt"
	# Notepad and every Windows tool read them: each line ends in CR LF.
	for text in README.txt LICENSE.txt; do
		unzip -p "$zip" "circle-area-$version-win64/$text" >"$scratch/$text"
		lines=$(wc -l <"$scratch/$text")
		if [ "$lines" -eq 0 ] || [ "$(grep -c "$(printf '\r')\$" "$scratch/$text")" -ne "$lines" ]; then
			echo "check-packages: $zip: $text has lines that do not end in CR LF" >&2
			exit 1
		fi
	done
	echo "$zip: README.txt and LICENSE.txt end their lines in CR LF"
	# Owned by root whoever made it: every owner field (Info-ZIP's 0x7875, in
	# each local header and in the central directory) holds uid and gid 0.
	owners=$(od -An -tx1 -v "$zip" | tr -s ' \n' '  ' |
		grep -o '75 78 0b 00 01 04 .. .. .. .. 04 .. .. .. ..' | sort -u)
	test "$owners" = "75 78 0b 00 01 04 00 00 00 00 04 00 00 00 00" ||
		{ echo "check-packages: $zip: its entries' owner fields are not all 0/0:" $owners >&2; exit 1; }
	echo "$zip: every entry is owned by 0/0"
	zipinfo "$zip" | folders "$zip"
	! grep -n 'SPDX-License-Identifier' "$scratch/README.txt" ||
		{ echo "check-packages: $zip: README.txt carries the source tree's licence tag" >&2; exit 1; }
fi

if [ -n "$linux" ]; then
	version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$linux/CMakeCache.txt")
	arch=$(dpkg --print-architecture)
	tgz=$linux/circle-area-$version-linux-$arch.tar.gz
	deb=$linux/circle-area_${version}_$arch.deb
	present "$tgz" packages
	present "$deb" packages
	tar -tzf "$tgz" | grep -v '/$' | holds "$tgz" \
		"circle-area-$version-linux-$arch/bin/circle-area" \
		"circle-area-$version-linux-$arch/share/man/man1/circle-area.1.gz" \
		"circle-area-$version-linux-$arch/share/doc/circle-area/README.md" \
		"circle-area-$version-linux-$arch/share/doc/circle-area/LICENSE" \
		"circle-area-$version-linux-$arch/share/doc/circle-area/copyright" \
		"circle-area-$version-linux-$arch/share/doc/circle-area/changelog.gz"
	owners=$( (tar --numeric-owner -tvzf "$tgz"; tar -tvzf "$tgz") | awk '{ print $2 }' | sort -u | xargs)
	test "$owners" = "0/0 root/root" ||
		{ echo "check-packages: $tgz: its entries are owned by $owners, not only root's 0/0" >&2; exit 1; }
	echo "$tgz: every entry is owned by root/root, 0/0"
	tar -tvzf "$tgz" | folders "$tgz"

	dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -v '/$' | holds "$deb" \
		./usr/bin/circle-area \
		./usr/share/man/man1/circle-area.1.gz \
		./usr/share/doc/circle-area/README.md \
		./usr/share/doc/circle-area/copyright \
		./usr/share/doc/circle-area/changelog.gz \
		./usr/share/lintian/overrides/circle-area
	dpkg-deb -c "$deb" | folders "$deb"
	# A statically linked program names the C library source it holds, as
	# dpkg knows it on this machine.
	glibc=$(dpkg-query --show --showformat='${source:Version}' "libc6-dev:$arch")
	test "$(dpkg-deb -f "$deb" Package Version Built-Using)" = "$(printf '%s\n' \
		"Package: circle-area" "Version: $version" "Built-Using: glibc (= $glibc)")" ||
		{ echo "check-packages: $deb: wrong control fields" >&2; exit 1; }
	echo "$deb: Built-Using: glibc (= $glibc)"

	# Debian's own checks, warnings and notes included; overrides, each with its
	# reason, are in the package.  Its scratch files go where the trap removes
	# them.
	TMPDIR=$scratch lintian --display-info --fail-on error,warning,info "$deb" ||
		{ echo "check-packages: lintian finds fault with $deb" >&2; exit 1; }
	echo "$deb: lintian finds nothing to note"

	# Installed into a scratch root, the program runs and its man page reads.
	dpkg -x "$deb" "$scratch/root"
	got=$(printf '55\n' | "$scratch/root/usr/bin/circle-area")
	test "$got" = "Input radius: Area of circle is 9498.501" ||
		{ echo "check-packages: the installed program printed '$got'" >&2; exit 1; }
	echo "$deb: installed /usr/bin/circle-area printed '$got'"
	# Its README is for someone who has the program: no links into a source
	# tree it does not have, and no steps to build it.
	! grep -n -e '](' -e 'git clone' -e 'cmake ' -e 'SPDX-License-Identifier' \
		"$scratch/root/usr/share/doc/circle-area/README.md" ||
		{ echo "check-packages: the installed README.md is the source tree's" >&2; exit 1; }
	echo "$deb: its README.md reads right where it is installed"
	gzip -dc "$scratch/root/usr/share/man/man1/circle-area.1.gz" | grep -q '^\.SH EXIT STATUS' ||
		{ echo "check-packages: the man page has no EXIT STATUS section" >&2; exit 1; }
	echo "$deb: man page circle-area(1) is there"

	# The README's install and uninstall leave nothing of the install behind,
	# whatever else was installed from the build folder in between: the packages'
	# own installs, or as here one elsewhere, write over its manifest.
	block() { # the commands of the README's first code block after a line starting with $1
		awk -v start="$1" 'index($0, start) == 1 { found = 1 }
			found && /^```$/ { if (inside) exit; inside = 1; next }
			inside' "$(dirname "$0")/../README.md" | sed "s|build/default|$linux|g"
	}
	install=$(block '### Install it for yourself')
	uninstall=$(block 'To uninstall')
	mkdir "$scratch/home"
	HOME=$scratch/home sh -ec "$install" >/dev/null
	test -x "$scratch/home/.local/bin/circle-area" ||
		{ echo "check-packages: the README's install wrote no program" >&2; exit 1; }
	cmake --install "$linux" --prefix "$scratch/elsewhere" >/dev/null
	HOME=$scratch/home sh -ec "$uninstall"
	left=$(cd "$scratch/home/.local" && find . -mindepth 1 | sort | xargs)
	test "$left" = "./bin ./share ./share/doc ./share/man ./share/man/man1" ||
		{ echo "check-packages: the README's uninstall leaves $left" >&2; exit 1; }
	echo "README: its uninstall takes away all that its install wrote"
fi

for dir in $linux $windows; do
	(cd "$dir" && sha256sum --quiet -c SHA256SUMS) ||
		{ echo "check-packages: $dir/SHA256SUMS does not match the packages" >&2; exit 1; }
	echo "$dir/SHA256SUMS: every package's sum matches"
done
