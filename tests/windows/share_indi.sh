#!/bin/bash
# INDI's Celestron driver (Debian's indi-bin, a Linux program) drives the hand control
# through the Windows build's share on tcp://, while caelidor.exe under Wine stays
# connected to the Linux simulator on COM1 and keeps polling. The simulator's trace is the
# line: every frame that reached the hand control, whoever sent it.
#   share_indi.sh WINDOWS-BUILD SIMULATOR
# In order: the driver connects through the share, reads the version and the position; its
# GOTO goes out as the precise frame and ends on target; Caelidor's own poll went on
# meanwhile; the driver killed mid-slew, Caelidor sends the stop for it.
set -u
source "$(dirname "$0")/wine.sh"
source "$source_dir/tests/support/indi.sh"
require_tools indiserver indi_celestron_gps indi_getprop indi_setprop python3
adopt_orphans "$0" "$@"
ulimit -c 0
sim_options=(--version 4.21 --track 2 --goto-speed 20)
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
    echo "--- line (last frames)"; grep ' rx ' "$tmp/trace" | tail -n 30
    echo "--- Caelidor's standard error"; cat "$tmp/err"
    echo "--- indiserver log (last lines)"; tail -n 20 "$tmp/indi.log"
    echo "--- driver messages"; driver_messages "$tmp/indi.xml"
    exit 1
}
getprop() { indi_getprop -1 -t 2 -p "$indi_port" "$DEVICE.$1" 2>/dev/null; }
setprop() { indi_setprop -p "$indi_port" "$DEVICE.$1"; }
is() { [ "$(getprop "$1")" = "$2" ]; }
at() { close_to "$(getprop EQUATORIAL_EOD_COORD.RA)" "$1" 0.0003 && close_to "$(getprop EQUATORIAL_EOD_COORD.DEC)" "$2" 0.001; }

app_dir=$tmp/Caelidor
install_app "$app_dir"
share_port=$(free_port)
start_wine_session
CAELIDOR_SHARE="tcp://127.0.0.1:$share_port" start_exe "$app_dir" caelidor.exe
window=$(find_window Caelidor)
[ -n "$window" ] || fail "no window titled Caelidor came up"
connect_window "$window" || fail "the connect button brought no poll"
wait_for 10 grep -q "listening on 127.0.0.1:$share_port" "$tmp/err" || fail "no share on tcp:// once connected"

export HOME=$tmp
indi_port=$(free_port)
indiserver -p "$indi_port" -u "$tmp/indiserver" indi_celestron_gps >"$tmp/indi.log" 2>&1 &
server=$!
driver_up() { driver=$(pgrep -P "$server" | head -n 1); [ -n "$driver" ] && getprop CONNECTION.CONNECT >/dev/null; }
wait_for 10 driver_up || fail "indiserver did not come up on port $indi_port"
indi_listen "$indi_port" "$tmp/indi.xml"
listener=$!

connected_at=$(mark)
setprop CONNECTION_MODE.CONNECTION_TCP=On
setprop "DEVICE_ADDRESS.ADDRESS;PORT=127.0.0.1;$share_port"
setprop "TELESCOPE_INFO.TELESCOPE_APERTURE;TELESCOPE_FOCAL_LENGTH;GUIDER_APERTURE;GUIDER_FOCAL_LENGTH=125;1250;125;1250"
setprop CONNECTION.CONNECT=On
wait_for 20 is CONNECTION.CONNECT On || fail "the driver did not connect through the Windows build's share"
wait_for 10 eval '[ "$(count_since "$connected_at" "^65$")" -ge 2 ]' || fail "the driver does not poll through the share"
wait_for 5 grep -q "client 1 (.*) attached" "$tmp/err" || fail "Caelidor did not log the driver's arrival"
traced_since "$connected_at" '^56$' || fail "the driver did not read the version"
is 'Firmware Info.HC Version' 4.21 || fail "the driver read another version than 4.21"

m=$(mark)
setprop ON_COORD_SET.TRACK=On
setprop "EQUATORIAL_EOD_COORD.RA;DEC=10.5;20.25"
wait_for 10 traced_since "$m" '^72 37 30 30 30 30 30 30 30 2C 30 45 36 36 36 36 36 36$' ||
    fail "no precise GOTO frame for RA 10.5 h Dec 20.25 deg"
arrived() { is EQUATORIAL_EOD_COORD._STATE Ok && at 10.5 20.25; }
wait_for 30 arrived || fail "the driver's GOTO did not end at 10.5 h 20.25 deg"
echo "the driver's GOTO through caelidor.exe ended at 10.5 h 20.25 deg"

# Caelidor's poll while the driver was attached: one "Z" every 500 ms (median, 15 ms).
intervals=$(frames_since "$connected_at" | awk '$2 == "5A" && NF == 2 { if (n++) printf "%.0f\n", ($1 - last) * 1000; last = $1 }')
median=$(sort -n <<<"$intervals" | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}')
echo "Caelidor's poll with the driver attached: median $median ms over $(wc -l <<<"$intervals") intervals"
close_to "$median" 500 15 || fail "Caelidor's poll interval median is $median ms, not 500 +- 15"

# The driver killed mid-slew: Caelidor sends for it the fixed-rate slew at rate zero.
m=$(mark)
setprop TELESCOPE_SLEW_RATE.7x=On
setprop TELESCOPE_MOTION_NS.MOTION_NORTH=On
wait_for 10 traced_since "$m" '^50 02 11 2[45] 07 00 00 0[01]$' || fail "no slew north at rate 7"
kill -9 "$driver"
wait_for 5 grep -q "client 1 left" "$tmp/err" || fail "Caelidor did not see the killed driver leave"
wait_for 5 traced_since "$m" '^50 02 11 24 00 00 00 00$' || fail "no stop after the killed driver's slew"
echo "PASS: INDI's driver through caelidor.exe's tcp:// share"
