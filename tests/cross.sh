#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds circle-area for every other Linux architecture that
# cmake/linux-cross.cmake lists (or those named, by Debian's names), runs the
# whole test table against each under qemu, makes its .deb and .tar.gz, and
# has lintian check the .deb: no error, no warning and nothing to note.
#
#   sh tests/cross.sh [ARCH...]        e.g. sh tests/cross.sh arm64 s390x
#
# Needs Debian's g++-<triplet> for each, qemu-user-static and lintian.  Each
# build is in build/<arch>; a summary line per architecture ends the run.
set -eu
cd "$(dirname "$0")/.."

# The table in the toolchain file: triplet, processor, Debian arch, qemu name.
targets=$(sed -n '/^set(cross_targets$/,/)$/p' cmake/linux-cross.cmake |
	sed '1d; s/)$//' | awk 'NF == 4 { print $3, $1 }')
[ $# -gt 0 ] || set -- $(echo "$targets" | awk '{ print $1 }')

summary=
failed=0
for arch; do
	triplet=$(echo "$targets" | awk -v a="$arch" '$1 == a { print $2 }')
	if [ -z "$triplet" ]; then
		echo "cross: no architecture $arch; known: $(echo "$targets" | awk '{ print $1 }' | xargs)" >&2
		exit 2
	fi
	command -v lintian >/dev/null ||
		{ echo "cross: lintian is needed (Debian package lintian)" >&2; exit 2; }
	command -v "$triplet-g++" >/dev/null ||
		{ echo "cross: $triplet-g++ is needed (Debian package g++-$triplet)" >&2; exit 2; }
	echo "=== $arch ($triplet)"
	dir=build/$arch
	mkdir -p "$dir"
	rm -f "$dir"/*.deb "$dir"/*.tar.gz
	if cmake --preset cross -B "$dir" -DCROSS_TRIPLET="$triplet" >"$dir.log" 2>&1 &&
		cmake --build "$dir" >>"$dir.log" 2>&1 &&
		ctest --test-dir "$dir" -j2 --output-on-failure --no-tests=error >>"$dir.log" 2>&1 &&
		(cd "$dir" && cpack -G "TGZ;DEB") >>"$dir.log" 2>&1 &&
		TMPDIR=$dir lintian --display-info --fail-on error,warning,info "$dir"/*.deb \
			>>"$dir.log" 2>&1; then
		result=$(grep -E '^[0-9]+% tests passed' "$dir.log")
		skipped=$(grep -c ': skipped: ' "$dir/Testing/Temporary/LastTest.log" || true)
		linked=$(sed -n 's/^-- circle-area [^:]*: \([^;]*\);.*/\1/p' "$dir.log" | head -1)
		line="$arch: $result, $skipped skipped; $linked; lintian: nothing to note;"
		line="$line $(cd "$dir" && ls *.deb *.tar.gz | xargs)"
	else
		failed=1
		line="$arch: FAILED, see $dir.log"
		tail -40 "$dir.log"
	fi
	echo "$line"
	summary="$summary$line
"
done
printf '\n%s' "$summary"
exit $failed
