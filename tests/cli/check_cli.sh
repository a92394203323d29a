#!/usr/bin/env bash
# The real program's command line with no display at all: what each argument list prints,
# on which stream, and the status it ends with; then that Qt's -platform reaches QApplication
# and that an option wins over its variable, seen in the port probe at start-up.
# Usage: check_cli.sh CAELIDOR VERSION
set -uo pipefail
source "$(dirname "$0")/../../scripts/waiting.sh"
program=$1
version=$2
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; rm -rf "$work"' EXIT
unset DISPLAY WAYLAND_DISPLAY WAYLAND_SOCKET XDG_SESSION_TYPE QT_QPA_PLATFORM
if [ -e /tmp/.X11-unix/X4711 ]; then
    echo "SKIPPED: an X server listens as :4711 on this machine"
    exit 77
fi

fail=0
problem() {
    echo "FAIL [$1]: $2"
    fail=1
}

# Whether TEXT holds each line of EXPECTED: "-" wants TEXT empty, "=..." wants it exactly.
matches() {
    local text=$1 expected=$2 line
    case $expected in
    -) [ -z "$text" ] ;;
    =*) [ "$text" = "${expected#=}" ] ;;
    *)
        while IFS= read -r line; do
            [[ $text == *"$line"* ]] || return 1
        done <<<"$expected"
        ;;
    esac
}

usage_head='Usage: caelidor [options] [Qt options]'

# row NAME STATUS STDOUT STDERR ENV -- ARGUMENTS...   (ENV: "-" or NAME=VALUE)
row() {
    local name=$1 status=$2 out=$3 err=$4 env=$5
    shift 6
    local environment=()
    [ "$env" != - ] && environment=("$env")
    # A program that went on to its window would never end: 124 then says so.
    timeout 30 env "${environment[@]}" "$program" "$@" >"$work/out" 2>"$work/err" </dev/null
    local got=$?
    local stdout stderr
    stdout=$(cat "$work/out")
    stderr=$(cat "$work/err")
    [ "$got" -eq "$status" ] || problem "$name" "status $got, not $status; stderr: $stderr"
    matches "$stdout" "$out" || problem "$name" "standard output is [$stdout], wanted [$out]"
    matches "$stderr" "$err" || problem "$name" "standard error is [$stderr], wanted [$err]"
}

row "help" 0 "$usage_head
  --com N=DEVICE
  --lock-dir DIR
  --share ADDRESSES
  --utc TIME
  -v, --version" - - -- --help
row "short help" 0 "$usage_head" - - -- -h
row "version" 0 "=caelidor $version" - - -- --version
row "short version" 0 "=caelidor $version" - - -- -v
row "version beside Qt options" 0 "=caelidor $version" - - -- -platform offscreen --version
row "help wins over options" 0 "$usage_head" - - -- --com 1=/dev/null --help

row "unknown option" 2 - "caelidor: Unknown option 'frobnicate'.
$usage_head" - -- --frobnicate
row "unknown single-dash word" 2 - "caelidor: Unknown option 'frobnicate'.
$usage_head" - -- -frobnicate
row "option without its value" 2 - "caelidor: Missing value after '--com'.
$usage_head" - -- --com
row "port without device" 2 - "caelidor: --com takes N=DEVICE with N from 0 to 12, not '3'
$usage_head" - -- --com 3
row "port past the last" 2 - "caelidor: --com takes N=DEVICE with N from 0 to 12, not '13=/dev/ttyS0'" \
    - -- --com 13=/dev/ttyS0
row "empty lock folder" 2 - "caelidor: --lock-dir takes a value that is not empty" - -- --lock-dir=
row "an argument" 2 - "caelidor: unexpected argument '/dev/ttyUSB0'
$usage_head" - -- /dev/ttyUSB0
# A wrong share address is a command-line error: told before any display is looked for,
# and before any window, even where one could open (offscreen).
row "wrong share" 2 - 'caelidor: --share: "tcp://127.0.0.1:0": port must be 1-65535
'"$usage_head" - -- --share tcp://127.0.0.1:0
row "wrong share, a window possible" 2 - 'caelidor: --share: "pty:relative": path must be absolute
'"$usage_head" QT_QPA_PLATFORM=offscreen -- --share tcp://4030,pty:relative
row "wrong share beside Qt options" 2 - 'caelidor: --share: "tcp://4030?allow=nobody": allow-list entry "nobody": not an IPv4 or IPv6 address (names are not taken)' \
    - -- -platform offscreen --share 'tcp://4030?allow=nobody'
# A clock started at a wrong time is a command-line error too, from the option or the
# variable alone.
row "utc without seconds" 2 - "caelidor: --utc: '2027-03-01T21:00' is not a time YYYY-MM-DDTHH:MM:SS[.fff]
$usage_head" - -- --utc 2027-03-01T21:00
row "utc on no day" 2 - "caelidor: --utc: '2027-02-29T21:00:00' is not a day and time of the calendar
$usage_head" - -- --utc=2027-02-29T21:00:00
row "wrong utc variable" 2 - "caelidor: CAELIDOR_UTC: '2027-03-01 21:00:00' is not a time YYYY-MM-DDTHH:MM:SS[.fff]
$usage_head" "CAELIDOR_UTC=2027-03-01 21:00:00" --
row "a good --utc over a wrong variable" 1 - "=caelidor: cannot open display: DISPLAY is not set" \
    CAELIDOR_UTC=never -- --utc 2027-03-01T21:00:00.250

# Parsed, then stopped at the display check: status 1 and one line per display tried.
row "no display" 1 - "=caelidor: cannot open display: DISPLAY is not set" - --
row "our options, no display" 1 - "=caelidor: cannot open display: DISPLAY is not set" - -- \
    --com 1=/dev/null --lock-dir "$work" --share tcp://127.0.0.1:4030
row "a good --share over a wrong variable" 1 - "=caelidor: cannot open display: DISPLAY is not set" \
    CAELIDOR_SHARE=tcp://x:0 -- --share 'tcp://127.0.0.1:4030?allow=!local'
row "-display" 1 - "=caelidor: cannot open display :4711" - -- -display :4711
row "-display over DISPLAY" 1 - "=caelidor: cannot open display :4711" DISPLAY=:4712 -- -display :4711
row "-platform over QT_QPA_PLATFORM" 1 - "=caelidor: cannot open display: DISPLAY is not set" \
    QT_QPA_PLATFORM=offscreen -- -platform xcb
row "Wayland display, no X" 1 - "caelidor: cannot open display wayland-caelidor-test
caelidor: cannot open display: DISPLAY is not set" WAYLAND_DISPLAY=wayland-caelidor-test --
row "Wayland session, X named" 1 - "caelidor: cannot open display wayland-0
caelidor: cannot open display :4711" XDG_SESSION_TYPE=wayland -- -display :4711
row "-platform wayland alone" 1 - "caelidor: cannot open display wayland-caelidor-test" \
    WAYLAND_DISPLAY=wayland-caelidor-test -- -platform wayland

# Started: the port probe reports each device it looks at (a debug category of the program),
# so the device it names for COM0 shows that -platform reached QApplication and which of the
# option and the variable won.
started() {
    local name=$1 want=$2 unwanted=$3
    shift 3
    env QT_LOGGING_RULES=caelidor.link.probe.debug=true CAELIDOR_COM0="$work/from-variable" \
        "$@" 2>"$work/probe" >/dev/null </dev/null &
    pid=$!
    # Probed, or ended without it: no need to wait longer in either case.
    wait_for 30 eval 'grep -q "\"$want\" absent" "$work/probe" || ! kill -0 "$pid" 2>/dev/null' 2>/dev/null
    grep -q "\"$want\" absent" "$work/probe" ||
        problem "$name" "no probe of $want; standard error: $(cat "$work/probe")"
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=
    grep -q "$unwanted" "$work/probe" && problem "$name" "probed $unwanted as well"
}

started "-platform offscreen, the option wins" "$work/from-option" "$work/from-variable" \
    "$program" -platform offscreen --com "0=$work/from-option"
started "QT_QPA_PLATFORM in a Wayland session, the variable kept" "$work/from-variable" \
    "$work/from-option" WAYLAND_DISPLAY=wayland-caelidor-test QT_QPA_PLATFORM=offscreen "$program"

[ "$fail" -eq 0 ] || exit 1
echo "command line as expected"
