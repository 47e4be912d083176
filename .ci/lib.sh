# SPDX-License-Identifier: MIT
# What .ci/run and .ci/debian13 share: the packages CI installs, and the
# steps that run on both releases.  Sourced, from the top of the tree.

export DEBIAN_FRONTEND=noninteractive

# Every package the tests, the checks and the packages need, under names
# that both Debian 12 and 13 know: on 12, binutils provides binutils-gold,
# and libclang-rt-dev stands for the runtime of the release's own clang.
ci_packages="cmake make ninja-build lld binutils-gold g++ clang libclang-rt-dev
	clang-tidy clang-format cppcheck python3 python3-pyte
	g++-mingw-w64-x86-64-posix wine64 dpkg-dev file unzip gzip valgrind time
	strace mawk qemu-user-static lintian git man-db
	g++-i686-linux-gnu g++-aarch64-linux-gnu g++-arm-linux-gnueabihf
	g++-arm-linux-gnueabi g++-powerpc64le-linux-gnu g++-s390x-linux-gnu
	g++-mips64el-linux-gnuabi64 g++-mipsel-linux-gnu g++-riscv64-linux-gnu"

install_ci_packages() { # [MORE...]
	# shellcheck disable=SC2086 # one word per package
	apt-get install -y -q --no-install-recommends $ci_packages "$@"
}

# Each step's heading says when it started, so the log shows what each took.
step() { printf '\n=== %s (at %d s)\n' "$*" "$SECONDS"; }

# Lists the cases a build skipped, with their reasons.  A native build on a
# machine whose /proc shows what the cases that watch the program need may
# skip none: there a skip would hide a case.
skips() {
	skipped=$(grep -h ': skipped: ' "$1/Testing/Temporary/LastTest.log" || true)
	printf 'Skipped in %s:\n%s\n' "$1" "${skipped:-(none)}"
	if [ "$2" = wine ]; then
		# Runs that Wine failed to start, each run again: shown, never hidden.
		again=$(grep -h 'Wine did not start the program; .*; run again' \
			"$1/Testing/Temporary/LastTest.log" || true)
		printf 'Run again in %s, as Wine did not start the program:\n%s\n' "$1" "${again:-(none)}"
	fi
	if [ "$2" = native ] && [ -n "$skipped" ] && python3 tests/driver.py --watches; then
		echo "a native build skipped cases that this machine can run" >&2
		return 1
	fi
}

# The code blocks numbered (1 for the first) of a page's section, the
# section named by its heading's start: what a reader of the page runs.
page_blocks() { # FILE HEADING NUMBER...
	awk -v heading="## $2" -v numbers=" ${*:3} " '
		index($0, heading) == 1 { inside = 1; next }
		inside && /^## / { exit }
		inside && /^```/ { code = !code; block += code; next }
		inside && code && index(numbers, " " block " ")' "$1"
}

known_faults() {
	step "known faults, each of which the suite must catch"
	python3 tests/mutants.py --first
}

missing_tools() {
	step "a configure that stopped for a missing tool, run again once it is there: as a fresh folder"
	sh tests/missing-tools.sh
}

build_choices() {
	step "the choices a user may make in their flags: each stands, and the program works"
	python3 tests/build-choices.py
}

static_analysis() {
	step "static analysis"
	clang-format --dry-run -Werror src/*.cpp
	clang-tidy --quiet -p build/tests src/*.cpp
	cppcheck --enable=all --std=c++17 --error-exitcode=1 --inline-suppr \
		--suppress=missingIncludeSystem --project=build/tests/compile_commands.json
}

# The Windows runs, and the by-hand steps of docs/windows.md, write nothing
# in the home folder of whoever runs them: they run with an empty one here,
# which must stay empty.
windows() {
	local home answer by_hand
	home=$(mktemp -d)
	step "64-bit Windows: cross-build, the whole table under Wine, the zip"
	HOME=$home cmake --workflow --preset windows
	skips build/windows wine

	step "known faults of the Windows-only code, each of which the suite must catch under Wine"
	HOME=$home python3 tests/mutants.py --first --windows

	step "docs/windows.md's steps under Wine by hand, and the home folder left as it was"
	# The set-up, the runs (the second, which waits for a person, reads no
	# input here) and the clean-up; the third block is what Wine prints.
	by_hand=$(page_blocks docs/windows.md "Running the .exe under Wine by hand" 1 2 4)
	printf '%s\n' "$by_hand"
	answer=$(HOME=$home bash -c "$by_hand" </dev/null 2>&1 || true)
	printf '%s\n' "$answer"
	case $answer in
	*"Input radius: Area of circle is 9498.501"*) ;;
	*) echo "docs/windows.md's steps did not give the area of 55" >&2; return 1 ;;
	esac
	if [ -n "$(ls -A "$home")" ]; then
		echo "the Windows runs left this in the home folder:" >&2
		find "$home" >&2
		return 1
	fi
	rm -rf "$home"
}

linux_packages() {
	step "release packages for Linux, and what every package holds (lintian included)"
	cmake --workflow --preset packages
	sh tests/check-packages.sh build/default build/windows
	sh tests/check-packages-cases.sh
}
