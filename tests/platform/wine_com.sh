#!/bin/bash
# Runs a Windows test program under Wine with COM ports mapped, as a user maps them, in
# Wine's registry (HKLM\Software\Wine\Ports) in a prefix of the test's own:
#   COM5  a Linux pseudo-terminal whose far end the test holds over TCP (the line)
#   COM6  another, for the hang-up
#   COM7  a device Linux refuses to open for writing, even to root (access denied)
#   COM8  a plain file, which is no serial line
#   and the highest COM number nothing maps, reported as missing.
#   wine_com.sh PREFIX RUNNER... -- PROGRAM.exe ARGS...
# RUNNER is cmake/wine64-run.sh with its options; the program learns the ports from
# CAELIDOR_WINECOM_* variables.
set -u
here=$(cd "$(dirname "$0")" && pwd)
prefix=${1:?usage: wine_com.sh PREFIX RUNNER... -- PROGRAM.exe ARGS...}
shift
runner=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do runner+=("$1"); shift; done
shift
loader=${CAELIDOR_WINE64:-/usr/lib/wine/wine64}
if [ ! -x "$loader" ]; then
    echo "SKIP: $loader not found (Debian's wine64 package)"
    exit 77
fi
command -v python3 >/dev/null || { echo "SKIP: python3 is not installed"; exit 77; }
denied=/sys/devices/system/cpu/online
[ -r "$denied" ] || { echo "SKIP: no $denied to stand for a port Windows refuses"; exit 77; }
source "$here/../../scripts/waiting.sh"

tmp=$(mktemp -d)
pids=()
export WINEPREFIX=$prefix WINEDEBUG=${WINEDEBUG:--all}
wineserver=${loader%/*}/wineserver
# reg runs through the runner, which makes the prefix on first use.
reg() { "${runner[@]}" reg "$@" >/dev/null 2>&1; }
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    # No mapping is left behind to a terminal that someone else may get next.
    for n in 5 6 7 8; do reg delete 'HKLM\Software\Wine\Ports' /v COM$n /f; done
    "$wineserver" -w
    rm -rf "$tmp"
}
trap cleanup EXIT

bridge() {
    python3 "$here/pty_bridge.py" >"$tmp/$1" &
    pids+=("$!")
    wait_for 10 test -s "$tmp/$1" || exit 1
}
bridge line
bridge hangup
read -r line_pty line_port <"$tmp/line"
read -r hangup_pty hangup_port <"$tmp/hangup"
: >"$tmp/plain-file"

reg add 'HKLM\Software\Wine\Ports' /v COM5 /d "$line_pty" /f
reg add 'HKLM\Software\Wine\Ports' /v COM6 /d "$hangup_pty" /f
reg add 'HKLM\Software\Wine\Ports' /v COM7 /d "$denied" /f
reg add 'HKLM\Software\Wine\Ports' /v COM8 /d "$tmp/plain-file" /f
# Wine makes its COM devices from the registry when its server starts: let it end first.
"$wineserver" -w
# Started once, so the devices are made now and can be checked.
reg query 'HKLM\Software\Wine\Ports'
for n in 5 6 7 8; do
    [ -L "$prefix/dosdevices/com$n" ] || { echo "FAIL: Wine made no COM$n from the registry"; exit 1; }
done
missing=
for n in $(seq 12 -1 1); do
    [ -e "$prefix/dosdevices/com$n" ] || [ -L "$prefix/dosdevices/com$n" ] || { missing=$n; break; }
done
[ -n "$missing" ] || { echo "SKIP: every COM number is mapped in this prefix"; exit 77; }

export CAELIDOR_WINECOM_LINE=5 CAELIDOR_WINECOM_LINE_PORT=$line_port
export CAELIDOR_WINECOM_HANGUP=6 CAELIDOR_WINECOM_HANGUP_PORT=$hangup_port
export CAELIDOR_WINECOM_DENIED=7 CAELIDOR_WINECOM_FILE=8 CAELIDOR_WINECOM_MISSING=$missing
# Without a console Qt Test writes its log to the debugger: to a file instead, shown here.
log=$tmp/log.txt
"${runner[@]}" "$@" -o "Z:${log//\//\\},txt"
status=$?
cat "$log"
exit $status
