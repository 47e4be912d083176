#!/bin/sh
# SPDX-License-Identifier: MIT
# A configure that stopped because a tool was missing, run again once the
# tool is there, gives what a fresh folder gives: the same cache and the
# same program.  Each tool is hidden in turn: the C++ compiler (default
# preset), mingw-w64's (windows preset), the arm64 cross compiler (cross
# preset), readelf, Wine, qemu and strace; and python3 for CPack, which
# must stop before it makes any package.  It is left out of PATH, where a
# folder of links to the rest of /usr/bin stands for /usr/bin, and where
# CMake would look for it elsewhere too, those folders are ignored
# (CMAKE_IGNORE_PATH).
# Configure must then fail and name the Debian package to install;
# configured again with the tool there, and built, the folder must hold the
# same cache and the same program as a fresh folder does: every value the
# same, but for the folder's name, a tool found through the folder of links
# (which is /usr/bin's), and the cache's own notes (the types, and the
# internals of CMake's modules).
#
#   sh tests/missing-tools.sh [CASE...]    the builds are in build/missing-tools
#
# Needs what the Windows build and the arm64 cross build need.
set -eu
cd "$(dirname "$0")/.."
top=$PWD/build/missing-tools
rm -rf "$top"
mkdir -p "$top"

# without WHAT LINKS: makes LINKS a folder of links to all in /usr/bin but
# the names that the extended regular expression WHAT matches, and prints
# PATH as it is, with LINKS in /usr/bin's place, and without /bin and every
# other folder that holds such a name.
without() {
	mkdir -p "$2"
	ls /usr/bin | grep -vxE "$1" | while read -r file; do
		ln -s "/usr/bin/$file" "$2/$file"
	done
	echo "$PATH" | tr : '\n' | while read -r entry; do
		if [ "$entry" = /usr/bin ]; then
			echo "$2"
		elif [ "$entry" != /bin ] && ! ls "$entry" 2>/dev/null | grep -qxE "$1"; then
			echo "$entry"
		fi
	done | paste -sd:
}

# hide NAME PACKAGE FILE WHAT IGNORED CONFIGURE...: configures in
# $top/NAME with the names in /usr/bin that the extended regular expression
# WHAT matches left out of PATH, and the folders IGNORED (a list) ignored;
# then again, with all there; builds the program there and in a fresh
# folder, and compares the two folders' caches and their programs, FILE.
hide() {
	name=$1 package=$2 program=$3 what=$4 ignored=$5
	shift 5
	if [ -n "$only" ]; then
		case " $only " in *" $name "*) ;; *) return 0 ;; esac
	fi
	dir=$top/$name
	path=$(without "$what" "$dir.path")
	PATH=$path cmake "$@" -B "$dir/again" "-DCMAKE_IGNORE_PATH=$ignored" \
		>"$dir.hidden.log" 2>&1 && hidden=0 || hidden=$?
	said=$(tr -s '\n ' '  ' <"$dir.hidden.log")
	case $said in
	*"install -y --no-install-recommends $package "*) named=1 ;;
	*) named=0 ;;
	esac
	wrong=0
	if [ "$hidden" -eq 0 ] || [ "$named" -eq 0 ]; then
		echo "missing-tools: $name: configure with /usr/bin/($what) hidden did not stop naming $package:" >&2
		tail -20 "$dir.hidden.log" >&2
		wrong=1
	fi
	for folder in again fresh; do
		{ cmake "$@" -B "$dir/$folder" -UCMAKE_IGNORE_PATH &&
			cmake --build "$dir/$folder" --target circle-area; } \
			>"$dir.$folder.log" 2>&1 ||
			{ echo "missing-tools: $name: the $folder folder does not build:" >&2
				tail -20 "$dir.$folder.log" >&2; return 1; }
		grep -v -e '^#' -e '^//' -e '^_[^:]*:INTERNAL=' "$dir/$folder/CMakeCache.txt" |
			sed -e "s|$dir/$folder|FOLDER|g" -e "s|$dir.path/|/usr/bin/|g" -e 's/:[A-Z]*=/=/' |
			sort >"$dir.$folder.cache"
	done
	if ! diff -u "$dir.fresh.cache" "$dir.again.cache" >&2; then
		echo "missing-tools: $name: the cache differs from a fresh folder's" >&2
		wrong=1
	fi
	if ! cmp "$dir/fresh/$program" "$dir/again/$program"; then
		echo "missing-tools: $name: $program differs from a fresh folder's" >&2
		wrong=1
	fi
	[ "$wrong" -eq 0 ] || return 1
	echo "$name: stopped naming $package; again, the same cache and $program as a fresh folder"
}

# Making the packages without python3, which makes the archives root's:
# CPack stops before it makes any, naming python3; made again with it,
# the packages are a fresh folder's.
packages_without_python() {
	case " ${only:-python3} " in *" python3 "*) ;; *) return 0 ;; esac
	dir=$top/python3
	path=$(without 'python3.*' "$dir.path")
	{ PATH=$path cmake --preset default -B "$dir/again" "-DCMAKE_IGNORE_PATH=/usr/bin;/bin" &&
		cmake --build "$dir/again" && (cd "$dir/again" && PATH=$path cpack); } \
		>"$dir.hidden.log" 2>&1 && hidden=0 || hidden=$?
	made=$(ls "$dir/again" | grep -E '\.(deb|tar\.gz)$' || true)
	if [ "$hidden" -eq 0 ] || [ -n "$made" ] ||
		! tr -s '\n ' '  ' <"$dir.hidden.log" | grep -q 'install -y --no-install-recommends python3 '; then
		echo "missing-tools: python3: making the packages without it did not stop naming python3," \
			"before it made any (made: ${made:-none}):" >&2
		tail -20 "$dir.hidden.log" >&2
		return 1
	fi
	for folder in again fresh; do
		{ cmake --preset default -B "$dir/$folder" -UCMAKE_IGNORE_PATH &&
			cmake --build "$dir/$folder" && (cd "$dir/$folder" && cpack); } \
			>"$dir.$folder.log" 2>&1 ||
			{ echo "missing-tools: python3: the $folder folder makes no packages:" >&2
				tail -20 "$dir.$folder.log" >&2; return 1; }
	done
	for package in "$dir"/fresh/*.deb "$dir"/fresh/*.tar.gz; do
		cmp "$package" "$dir/again/${package##*/}" ||
			{ echo "missing-tools: python3: ${package##*/} differs from a fresh folder's" >&2; return 1; }
	done
	echo "python3: making the packages stopped naming python3, having made none;" \
		"again, the same packages as a fresh folder"
}

only="$*"
failed=0
packages_without_python || failed=1
hide compiler g++ circle-area 'c\+\+|g\+\+.*|clang\+\+.*|x86_64-linux-gnu-g\+\+.*' '/usr/bin;/bin' \
	--preset default || failed=1
hide mingw-w64 g++-mingw-w64-x86-64-posix circle-area.exe 'x86_64-w64-mingw32-.*' '' \
	--preset windows || failed=1
hide cross-compiler g++-aarch64-linux-gnu circle-area 'aarch64-linux-gnu-.*' '' \
	--preset cross -DCROSS_TRIPLET=aarch64-linux-gnu || failed=1
hide readelf binutils circle-area '(x86_64-linux-gnu-)?readelf' '/usr/bin;/bin' \
	--preset default || failed=1
hide wine wine64 circle-area.exe 'wine.*' '/usr/bin;/bin;/usr/lib/wine' --preset windows ||
	failed=1
hide qemu qemu-user-static circle-area 'qemu-aarch64.*' '/usr/bin;/bin' \
	--preset cross -DCROSS_TRIPLET=aarch64-linux-gnu || failed=1
hide strace strace circle-area strace '/usr/bin;/bin' --preset default -DBUILD_TESTING=ON \
	|| failed=1
exit $failed
