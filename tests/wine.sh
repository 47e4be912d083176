#!/bin/sh
# SPDX-License-Identifier: MIT
# Starts or stops the Wine session that the Windows tests share, in a prefix
# of their own.
#
#   wine.sh start|stop WINE64
#
# Wine's first start in a prefix creates it, which takes seconds, and every
# start brings up background services that keep the standard streams they
# were given.  Starting them once here, on /dev/null, with a wineserver that
# stays up, keeps them off the tests' pipes and makes each test quick.
set -eu
wineserver="$(dirname "$2")/wineserver"
case $1 in
start)
	mkdir -p "$WINEPREFIX"
	# It fails where a server for this prefix already runs, which will do.
	"$wineserver" -p </dev/null >/dev/null 2>&1 || true
	"$2" wineboot --init </dev/null >/dev/null 2>&1
	# Where a case traces the calls into Wine's DLLs (WINEDEBUG=+relay),
	# only the program's reads: every call of the console's own process
	# would slow it by seconds.
	"$2" reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /d msvcrt._read /f \
		</dev/null >/dev/null 2>&1
	;;
stop)
	"$wineserver" -k || true
	;;
esac
