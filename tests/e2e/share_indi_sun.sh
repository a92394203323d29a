#!/bin/bash
# INDI's Celestron driver (Debian's indi-bin) GOTO-ing next to the Sun through the real
# Caelidor's TCP share, at noon in Paris (the program's clock and site, and the
# simulator's): nothing of that GOTO reaches the line (the simulator's trace), the driver
# gets its "#" and its GOTO does not stay busy, Caelidor logs the declined frame; a GOTO
# far from the Sun afterwards goes out whole.
#   share_indi_sun.sh BUILD-DIR
set -u
build=${1:?usage: share_indi_sun.sh BUILD-DIR}

source "$(dirname "$0")/../support/indi.sh"
require_tools Xvfb xdotool indiserver indi_celestron_gps indi_getprop indi_setprop python3
adopt_orphans "$0" "$@"

ulimit -c 0
utc=2027-06-21T12:00:00
# The mount starts pointing north, far from the Sun (south, 64 degrees up).
sim_options=(--version 4.21 --track 2 --goto-speed 20 --utc "$utc" --lat 48.85 --lon 2.35 --azm 0 --alt 45)
source "$(dirname "$0")/../../scripts/xsession.sh"
DEVICE="Celestron GPS"
server='' driver='' listener=''
end_indi() {
    for pid in $listener $server $driver; do kill "$pid" 2>/dev/null; done
    for pid in $listener $server; do wait "$pid" 2>/dev/null; done
    if [ -n "$driver" ]; then
        wait_for 5 gone "$driver" 2>/dev/null || kill -9 "$driver" 2>/dev/null
    fi
}
trap 'end_indi; cleanup' EXIT

fail() {
    echo "FAIL: $*"
    echo "--- line (last frames)"; grep ' rx ' "$tmp/trace" | tail -n 20
    echo "--- Caelidor's standard error"; cat "$tmp/err"
    echo "--- driver messages"; driver_messages "$tmp/indi.xml" | tail -n 20
    exit 1
}
getprop() { indi_getprop -1 -t 2 -p "$indi_port" "$DEVICE.$1" 2>/dev/null; }
setprop() { indi_setprop -p "$indi_port" "$DEVICE.$1"; }
is() { [ "$(getprop "$1")" = "$2" ]; }
mark() { wc -l <"$tmp/trace"; }
frames_since() { tail -n +"$1" "$tmp/trace" | sed -n 's/^ *[0-9.]* rx \(.*\) "[^"]*" ->.*/\1/p'; }
traced_since() { frames_since "$1" | grep -q -E -- "$2"; }

share_port=$(free_port)
start_session 1024x768
cp "$build/caelidor" "$tmp/caelidor"
printf '[caelidor]\r\nLatitude=48.85\r\nLongitude=2.35\r\nElevation=35\r\n' >"$tmp/caelidor.ini"
CAELIDOR_UTC=$utc CAELIDOR_SHARE="tcp://127.0.0.1:$share_port" "$tmp/caelidor" 2>"$tmp/err" &
pids+=("$!")
window=$(timeout 10 xdotool search --sync --onlyvisible --name '^Caelidor$' | head -n1)
[ -n "$window" ] || fail "no window came up"
connect_window "$window" || fail "the connect button brought no poll"
wait_for 5 grep -q "hand control version 4.21" "$tmp/err" || fail "no share once connected"

export HOME=$tmp
indi_port=$(free_port)
indiserver -p "$indi_port" -u "$tmp/indiserver" indi_celestron_gps >"$tmp/indi.log" 2>&1 &
server=$!
driver_up() {
    driver=$(pgrep -P "$server" | head -n 1)
    [ -n "$driver" ] && getprop CONNECTION.CONNECT >/dev/null
}
wait_for 10 driver_up || fail "indiserver did not come up on port $indi_port"
indi_listen "$indi_port" "$tmp/indi.xml"
listener=$!
wait_for 5 test -s "$tmp/indi.xml" || fail "no answer from indiserver to a client"
setprop CONNECTION_MODE.CONNECTION_TCP=On
setprop "DEVICE_ADDRESS.ADDRESS;PORT=127.0.0.1;$share_port"
setprop "TELESCOPE_INFO.TELESCOPE_APERTURE;TELESCOPE_FOCAL_LENGTH;GUIDER_APERTURE;GUIDER_FOCAL_LENGTH=125;1250;125;1250"
setprop CONNECTION.CONNECT=On
wait_for 20 is CONNECTION.CONNECT On || fail "the driver did not connect through the share"
wait_for 10 eval '[ -n "$(getprop EQUATORIAL_EOD_COORD.RA)" ]' || fail "the driver read no position"
wait_for 10 is EQUATORIAL_EOD_COORD._STATE Ok || fail "the driver's position is not settled"
ra0=$(getprop EQUATORIAL_EOD_COORD.RA) dec0=$(getprop EQUATORIAL_EOD_COORD.DEC)

# --- RA 6 h, Dec +15: 8.4 degrees south of the Sun (5h59m37s, +23.4 at that time).
m=$(mark)
said=$(driver_messages "$tmp/indi.xml" | wc -l)
setprop ON_COORD_SET.TRACK=On
setprop "EQUATORIAL_EOD_COORD.RA;DEC=6;15"
# The driver says so once its GOTO frame is answered "#".
answered() { driver_messages "$tmp/indi.xml" | tail -n +$((said + 1)) | grep -q 'Slewing to JNOW RA  6:00:00'; }
wait_for 10 answered || fail "the driver's GOTO next to the Sun got no answer"
settled() { ! is EQUATORIAL_EOD_COORD._STATE Busy; }
wait_for 15 settled || fail "the driver's GOTO next to the Sun stays busy"
echo "The driver's GOTO next to the Sun ended $(getprop EQUATORIAL_EOD_COORD._STATE); it said:"
driver_messages "$tmp/indi.xml" | tail -n +$((said + 1)) | grep -v '^\[DEBUG\]'
driver_messages "$tmp/indi.xml" | tail -n +$((said + 1)) | grep -q -F 'Failed to slew' &&
    fail "the driver took the \"#\" for a failure"
# Two polls of the driver's after it settled: its GOTO would be on the line by then.
polled=$(mark)
wait_for 5 eval '[ "$(frames_since "$polled" | grep -c -x 65)" -ge 2 ]' || fail "the driver stopped polling"
traced_since "$m" '^(72|52|62|42) ' && fail "the GOTO next to the Sun reached the line: $(frames_since "$m" | grep -E '^(72|52|62|42) ')"
grep -q -i 'client 1 frame 72 34 30 30 30 30 30 30 30 2C 30 41 41 41 41 41 41 [0-9A-F][0-9A-F] declined (.*Sun.*): not sent, answered "#"' "$tmp/err" ||
    fail "Caelidor did not log the driver's GOTO as declined"
close() { awk -v a="$1" -v b="$2" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= 0.01) }'; }
close "$(getprop EQUATORIAL_EOD_COORD.DEC)" "$dec0" || fail "the mount moved in declination"
echo "The driver's position stayed at RA $(getprop EQUATORIAL_EOD_COORD.RA) h Dec $(getprop EQUATORIAL_EOD_COORD.DEC) deg (was $ra0, $dec0)"

# --- RA 10.5 h, Dec +20.25, 62 degrees from the Sun: on the line whole. The driver took
# the mount's staying put for a GOTO that fell short and offsets the next one's RA by it.
m=$(mark)
setprop "EQUATORIAL_EOD_COORD.RA;DEC=10.5;20.25"
wait_for 10 traced_since "$m" '^72( [0-9A-F]{2}){8} 2C 30 45 36 36 36 36 36 36$' ||
    fail "the GOTO far from the Sun did not reach the line"
echo "The driver's GOTO far from the Sun on the line: $(frames_since "$m" | grep '^72 ' | head -n 1)"
echo PASS
