#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds circle-area as on a system whose C library has no static archive
# (Fedora's and others', unless their static package is installed): with a
# g++ whose every -static or -static-pie link fails, as it fails there.  The
# link's line must say that it links dynamically and why, the program must be
# so linked, and the whole table must pass.
#
#   sh tests/no-static-libc.sh     the build is in build/no-static-libc
set -eu
cd "$(dirname "$0")/.."
dir=build/no-static-libc
rm -rf "$dir"
mkdir -p "$dir"
cat >"$dir/g++" <<'EOF'
#!/bin/sh
for arg; do
	case $arg in
	-static | -static-pie)
		echo "/usr/bin/ld: cannot find -lc: No such file or directory" >&2
		exit 1
		;;
	esac
done
exec g++ "$@"
EOF
chmod +x "$dir/g++"
cmake -S . -B "$dir/build" -DCMAKE_CXX_COMPILER="$PWD/$dir/g++" -DBUILD_TESTING=ON
cmake --build "$dir/build" --target circle-area | tee "$dir/build.log"
# One line, with what the link said.
grep -q '^-- circle-area Release: cannot link statically (-static-pie: ld: cannot find -lc: .*; -static: ld: cannot find -lc: .*): linking dynamically' \
	"$dir/build.log" ||
	{ echo "no-static-libc: the link's line does not say that it links dynamically, and why" >&2; exit 1; }
cmake --build "$dir/build"
readelf -lW "$dir/build/circle-area" | grep -q 'Requesting program interpreter' ||
	{ echo "no-static-libc: the program is not linked dynamically" >&2; exit 1; }
ctest --test-dir "$dir/build" -j2 --output-on-failure --no-tests=error
