#!/bin/sh
# SPDX-License-Identifier: MIT
# Starts or stops the Wine session that the Windows tests share, in a prefix
# of their own; stopping it leaves nothing of it outside the prefix.
#
#   wine.sh start|stop WINE64
#
# Wine's first start in a prefix creates it, which takes seconds, and every
# start brings up background services that keep the standard streams they
# were given.  Starting them once here, on /dev/null, with a wineserver that
# stays up, keeps them off the tests' pipes and makes each test quick.
set -eu
wineserver="$(dirname "$2")/wineserver"

# Runs a Wine command on /dev/null.  Where Wine says that it could not set up
# the new process, which it does now and then on a busy machine before any
# Windows code runs, the command is run again, at most twice, and each time
# said; any other failure stands.
quietly() {
	said="$WINEPREFIX/said"
	for retry in 1 2 3; do
		"$@" </dev/null >/dev/null 2>"$said" && return 0
		words=$(grep 'wine: failed to map the shared user data' "$said") && [ "$retry" -lt 3 ] ||
			{ cat "$said" >&2; return 1; }
		echo "wine.sh $*: Wine did not start the program; in its words: $words;" \
			"run again ($retry of at most 2)"
	done
}
case $1 in
start)
	mkdir -p "$WINEPREFIX"
	mkdir -p -m 700 "$XDG_RUNTIME_DIR"
	# It fails where a server for this prefix already runs, which will do.
	"$wineserver" -p </dev/null >/dev/null 2>&1 || true
	quietly "$2" wineboot --init
	# Where a case traces the calls into Wine's DLLs (WINEDEBUG=+relay),
	# only the program's reads: every call of the console's own process
	# would slow it by seconds.
	quietly "$2" reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /d msvcrt._read /f
	;;
stop)
	"$wineserver" -k || true
	# Debian's Wine keeps the server's socket and lock in a folder of its
	# own, made for the prefix in TMPDIR or /tmp and named in the prefix's
	# file wineserver.  Once the server has gone, nothing uses it.
	"$wineserver" -w || true
	folder=$(cat "$WINEPREFIX/wineserver" 2>/dev/null || true)
	case $folder in
	wine-??????)
		rm -rf "${TMPDIR:-/tmp}/$folder"
		rm -f "$WINEPREFIX/wineserver"
		;;
	esac
	;;
esac
