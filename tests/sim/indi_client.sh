#!/bin/bash
# INDI's Celestron driver (Debian's indi-bin) as an independent client of the
# simulator playing hand control VERSION (4.21 unless named) on mount MODEL
# (3, i-Series, unless named), equatorial north, not yet aligned. What the driver offers at that version must work: it
# connects and reads the position; sends the site and time (from 2.3: the hand
# control is not aligned); syncs (from 4.10); GOTOs; sets the tracking rates
# and turns tracking off and on where it offers them; slews; sets the guide
# rates and reads them back; parks and unparks, hibernating and waking the
# mount from 4.22; on a German mount it reads the side of the pier (from
# 4.15). The driver reports no error on the way.
set -u

SIM=${1:?usage: indi_client.sh PATH-TO-caelidor-sim [VERSION [MODEL]]}
VERSION=${2:-4.21}
MODEL=${3:-3}
# Celestron's model numbers as the driver names them; the German mounts among them.
case $MODEL in
    3) MODEL_NAME=i-Series GERMAN= ;;
    20) MODEL_NAME=AVX GERMAN=1 ;;
    *) echo "no expectations for model $MODEL"; exit 1 ;;
esac
DEVICE="Celestron GPS"

source "$(dirname "$0")/../support/indi.sh"
require_tools indiserver indi_celestron_gps indi_getprop indi_setprop python3
adopt_orphans "$0" "$@"

# The version as "V" sends it, and as the driver reads it: minor in hundredths,
# so the hand control's 2.2 is the driver's 2.02, and its feature thresholds
# (2.2 precise positions, 2.3 site, time and tracking, 4.10 sync, 4.22
# hibernation, 5.28 the variant and the time in quarter hours) apply to that.
MAJOR=${VERSION%%.*}
MINOR=${VERSION#*.}
V_HEX=$(printf '%02X %02X' "$MAJOR" "$MINOR")
SEEN=$(printf '%d.%02d' "$MAJOR" "$MINOR")
SEEN_NUM=$((MAJOR * 100 + 10#$MINOR))
from() { [ "$SEEN_NUM" -ge "$1" ]; }

WORK=$(mktemp -d)
SIM_PID=
SERVER_PID=
DRIVER_PID=
LISTENER_PID=

cleanup() {
    for pid in $LISTENER_PID $SERVER_PID $DRIVER_PID $SIM_PID; do kill "$pid" 2> /dev/null; done
    for pid in $LISTENER_PID $SERVER_PID $SIM_PID; do wait "$pid" 2> /dev/null; done
    # The driver is the server's child: once the server is gone, wait for it to end too.
    if [ -n "$DRIVER_PID" ]; then
        wait_for 5 gone "$DRIVER_PID" || kill -9 "$DRIVER_PID" 2> /dev/null
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
    echo "FAIL at $VERSION: $*"
    echo "--- simulator trace (last lines)"; tail -n 25 "$WORK/trace"
    echo "--- indiserver log (last lines)"; tail -n 20 "$WORK/indi.log"
    echo "--- driver messages"; messages
    exit 1
}

messages() { driver_messages "$WORK/indi.xml"; }

getprop() { indi_getprop -1 -t 2 -p "$PORT" "$DEVICE.$1" 2> /dev/null; }
setprop() { indi_setprop -p "$PORT" "$DEVICE.$1"; }
offered() { indi_getprop -t 2 -p "$PORT" "$DEVICE.$1.*" 2> /dev/null | grep -q .; }
# traced PATTERN: a line of the simulator's trace matches (extended regex).
traced() { grep -q -E -- "$1" "$WORK/trace"; }
# frames after the mark line of the trace
traced_since() { tail -n +"$1" "$WORK/trace" | grep -q -E -- "$2"; }
mark() { wc -l < "$WORK/trace"; }

# The driver keeps its settings under $HOME/.indi: start from none.
export HOME=$WORK

"$SIM" --trace --goto-speed 60 --version "$VERSION" --model "$MODEL" --track 2 --unaligned \
    > "$WORK/out" 2> "$WORK/trace" &
SIM_PID=$!
wait_for 5 test -s "$WORK/out" || fail "the simulator printed no terminal path"
PTY=$(head -n 1 "$WORK/out")

PORT=$(free_port)
indiserver -p "$PORT" -u "$WORK/indiserver" indi_celestron_gps > "$WORK/indi.log" 2>&1 &
SERVER_PID=$!
wait_for 10 getprop DEVICE_PORT.PORT > /dev/null || fail "indiserver did not come up on port $PORT"
DRIVER_PID=$(pgrep -P "$SERVER_PID" | head -n 1)

indi_listen "$PORT" "$WORK/indi.xml"
LISTENER_PID=$!
wait_for 5 test -s "$WORK/indi.xml" || fail "no answer from indiserver to a client"

if from 220; then POLL='"e" ->'; else POLL='"E" ->'; fi
connect() {
    setprop CONNECTION.CONNECT=On
    connected() { [ "$(getprop CONNECTION.CONNECT)" = On ] && [ "$(grep -c -- "$POLL" "$WORK/trace")" -gt "$1" ]; }
    # Below 2.2 the driver waits 5 s for the variant no such hand control knows.
    wait_for 20 connected "$(grep -c -- "$POLL" "$WORK/trace")" || fail "the driver did not connect and poll"
}

setprop DEVICE_PORT.PORT="$PTY"
# The optics of a NexStar 5i: INDI reports a fresh configuration's zero aperture as an error.
setprop "TELESCOPE_INFO.TELESCOPE_APERTURE;TELESCOPE_FOCAL_LENGTH;GUIDER_APERTURE;GUIDER_FOCAL_LENGTH=125;1250;125;1250"
connect

# Last position reply of the simulator, as RA hours and Dec degrees.
sim_radec() {
    local reply ra dec
    reply=$(grep -- "$POLL" "$WORK/trace" | tail -n 1 | sed 's/.*"\([0-9A-F]*\),\([0-9A-F]*\)#"$/\1 \2/')
    read -r ra dec <<< "$reply"
    awk -v r=$((16#$ra)) -v d=$((16#$dec)) -v turn=$((16 ** ${#ra})) 'BEGIN {
        d = d / turn * 360; if (d > 180) d -= 360
        printf "%.6f %.6f\n", r / turn * 24, d }'
}

# close A B TOLERANCE: |A - B| <= TOLERANCE
close() { awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= t) }'; }

# A 16-bit position is good to 20 arc-seconds, a 32-bit one to the driver's float rounding.
if from 220; then RA_TOL=0.0003; DEC_TOL=0.001; else RA_TOL=0.0004; DEC_TOL=0.006; fi
check_position() {
    local what=$1 ra dec sra sdec
    ra=$(getprop EQUATORIAL_EOD_COORD.RA)
    dec=$(getprop EQUATORIAL_EOD_COORD.DEC)
    read -r sra sdec <<< "$(sim_radec)"
    echo "$what: driver RA $ra h Dec $dec deg; simulator RA $sra h Dec $sdec deg"
    if ! { close "$ra" "$sra" "$RA_TOL" && close "$dec" "$sdec" "$DEC_TOL"; }; then
        fail "$what: the driver's position differs from the simulator's"
    fi
}
at() { close "$(getprop EQUATORIAL_EOD_COORD.RA)" "$1" "$RA_TOL" && close "$(getprop EQUATORIAL_EOD_COORD.DEC)" "$2" "$DEC_TOL"; }

traced "\"V\" -> $V_HEX 23" || fail "the driver did not read the version"
[ "$(getprop 'Firmware Info.HC Version')" = "$SEEN" ] || fail "the driver read another version than $SEEN"
check_position "after connecting"
if from 220; then
    [ "$(getprop 'Firmware Info.Model')" = "$MODEL_NAME" ] || fail "the driver read another model than $MODEL_NAME"
fi

# The side of the pier as the hand control names it, the other way round in INDI.
if [ -n "$GERMAN" ] && from 415; then
    offered TELESCOPE_PIER_SIDE || fail "no side of the pier offered"
    pier_agrees() {
        case $(grep -- '"p" ->' "$WORK/trace" | tail -n 1 | sed 's/.*"\(.\)#"$/\1/') in
            W) [ "$(getprop TELESCOPE_PIER_SIDE.PIER_EAST)" = On ] ;;
            E) [ "$(getprop TELESCOPE_PIER_SIDE.PIER_WEST)" = On ] ;;
            *) false ;;
        esac
    }
else
    offered TELESCOPE_PIER_SIDE && fail "side of the pier offered"
    pier_agrees() { true; }
fi
wait_for 5 pier_agrees || fail "the side of the pier differs from the simulator's"

# Site and time: only a hand control that is not yet aligned takes them.
if from 230; then
    offered GEOGRAPHIC_COORD || fail "no site offered"
    setprop "GEOGRAPHIC_COORD.LAT;LONG;ELEV=45.5;10.25;0"
    # 45 30' 00" N, 10 15' 00" E
    wait_for 10 traced 'rx 57 2D 1E 00 00 0A 0F 00 00 .* -> 23 "#"' || fail "no site frame"
    setprop "TIME_UTC.UTC;OFFSET=2026-01-02T03:04:05;2"
    # 05:04:05 local on 2026-01-02, zone +2 in hours, or in quarter hours from 5.28
    if from 528; then TIME='rx 49 05 04 05 01 02 1A 08 00 '; else TIME='rx 48 05 04 05 01 02 1A 02 00 '; fi
    wait_for 10 traced "$TIME.* -> 23 \"#\"" || fail "no time frame"
else
    offered GEOGRAPHIC_COORD && fail "site offered below 2.3"
fi

# Sync: the position becomes the one given without a GOTO.
if from 410; then
    setprop ON_COORD_SET.SYNC=On
    setprop "EQUATORIAL_EOD_COORD.RA;DEC=6.75;-16.5"
    wait_for 10 traced '"s48000000,F4444444" -> 23 "#"' || fail "no precise sync frame for RA 6.75 h Dec -16.5 deg"
    wait_for 10 at 6.75 -16.5 || fail "the driver is not at the synced position"
    check_position "after the sync"
    traced '"L" -> 31 23' && fail "the sync moved the mount"
else
    [ "$(getprop ON_COORD_SET.SYNC)" = "" ] || fail "sync offered below 4.10"
fi

# GOTO: the precise "r" frame from 2.2, "R" before; the driver polls "L" to the end.
setprop ON_COORD_SET.TRACK=On
setprop "EQUATORIAL_EOD_COORD.RA;DEC=10.5;20.25"
if from 220; then GOTO='"r70000000,0E666666" -> 23 "#"'; else GOTO='"R7000,0E66" -> 23 "#"'; fi
wait_for 10 traced "$GOTO" || fail "no GOTO frame for RA 10.5 h Dec 20.25 deg"
arrived() { traced '"L" -> 30 23' && [ "$(getprop EQUATORIAL_EOD_COORD._STATE)" = Ok ]; }
wait_for 20 arrived || fail "the GOTO did not end"
wait_for 5 at 10.5 20.25 || fail "the driver is not at 10.5 h 20.25 deg"
check_position "after the GOTO"
wait_for 5 pier_agrees || fail "after the GOTO the side of the pier differs from the simulator's"

# Tracking rates: the reserved rates of the variable-rate frame, no slew.
if offered TELESCOPE_TRACK_MODE; then
    m=$(mark)
    setprop TELESCOPE_TRACK_MODE.TRACK_SOLAR=On
    wait_for 10 traced_since "$m" 'rx 50 03 10 06 FF FE 00 00 .* -> 23 "#": azimuth motor tracks at the solar rate$' ||
        fail "no solar rate frame"
    m=$(mark)
    setprop TELESCOPE_TRACK_MODE.TRACK_SIDEREAL=On
    wait_for 10 traced_since "$m" 'rx 50 03 10 06 FF FF 00 00 .* -> 23 "#": azimuth motor tracks at the sidereal rate$' ||
        fail "no sidereal rate frame"
    # At the sidereal rate the position stands still, reply for reply.
    first=$(grep -- "$POLL" "$WORK/trace" | tail -n 1 | sed 's/^ *[0-9.]* //')
    n=$(grep -c -- "$POLL" "$WORK/trace")
    wait_for 10 eval '[ "$(grep -c -- "$POLL" "$WORK/trace")" -ge $((n + 3)) ]' || fail "the polls stopped"
    [ "$(grep -- "$POLL" "$WORK/trace" | tail -n 1 | sed 's/^ *[0-9.]* //')" = "$first" ] ||
        fail "the position moved at the sidereal rate"
    check_position "after the tracking rates"
fi

# Tracking off and on: "T" with mode 0, then equatorial north again.
if from 230; then
    m=$(mark)
    setprop TELESCOPE_TRACK_STATE.TRACK_OFF=On
    wait_for 10 traced_since "$m" 'rx 54 00 .* -> 23 "#"' || fail "tracking not turned off"
    setprop TELESCOPE_TRACK_STATE.TRACK_ON=On
    wait_for 10 traced_since "$m" 'rx 54 02 .* -> 23 "#"' || fail "tracking not turned on"
fi

# Slew north at the driver's rate, then stop: fixed-rate frames to the altitude motor.
dec_before=$(getprop EQUATORIAL_EOD_COORD.DEC)
setprop TELESCOPE_MOTION_NS.MOTION_NORTH=On
wait_for 10 traced 'rx 50 02 11 2[45] 0[1-9]' || fail "no slew frame"
moved() { ! close "$(getprop EQUATORIAL_EOD_COORD.DEC)" "$dec_before" 0.01; }
wait_for 10 moved || fail "the slew did not move the mount"
setprop TELESCOPE_MOTION_NS.MOTION_NORTH=Off
wait_for 10 traced 'rx 50 02 11 2[45] 00' || fail "no frame stopping the slew"
check_position "after the slew"

# Guide rates per motor, in 256ths of sidereal: half on the azimuth (RA) motor,
# a quarter on the altitude one.
if offered GUIDE_RATE; then
    setprop "GUIDE_RATE.GUIDE_RATE_WE;GUIDE_RATE_NS=0.5;0.25"
    wait_for 10 traced 'rx 50 02 10 46 80 00 00 00 .* -> 23 "#"' || fail "no azimuth guide rate set"
    wait_for 10 traced 'rx 50 02 11 46 40 00 00 00 .* -> 23 "#"' || fail "no altitude guide rate set"
fi

# Park (from 2.3), hibernating from 4.22; the switch is refused before.
if from 230; then
    setprop Hibernate.Enable=On
    if from 422; then
        wait_for 5 eval '[ "$(getprop Hibernate.Enable)" = On ]' || fail "hibernation refused"
    else
        wait_for 5 eval '[ "$(getprop Hibernate._STATE)" = Alert ]' || fail "hibernation taken below 4.22"
        [ "$(getprop Hibernate.Enable)" = Off ] || fail "hibernation taken below 4.22"
    fi
    setprop TELESCOPE_PARK.PARK=On
    parked() { [ "$(getprop TELESCOPE_PARK.PARK)" = On ] && [ "$(getprop TELESCOPE_PARK._STATE)" = Ok ]; }
    wait_for 20 parked || fail "the mount did not park"
    if from 422; then
        wait_for 5 traced '"x" -> 23 "#"' || fail "no hibernation at the park"
    else
        traced '"x" ->' && fail "hibernation below 4.22"
    fi
    setprop TELESCOPE_PARK.UNPARK=On
    wait_for 10 eval '[ "$(getprop TELESCOPE_PARK.UNPARK)" = On ]' || fail "the mount did not unpark"
    if from 422; then
        wait_for 5 traced '"y" -> 23 "#"' || fail "no wake-up at the unpark"
    fi
fi

# The guide rates read back per motor at the next connection: 128/255 and 64/255.
# (Below 2.2 each connection waits 5 s for the variant: read them once only.)
if offered GUIDE_RATE && from 220; then
    setprop CONNECTION.DISCONNECT=On
    wait_for 10 eval '[ "$(getprop CONNECTION.CONNECT)" = Off ]' || fail "the driver did not disconnect"
    connect
    wait_for 5 eval 'close "$(getprop GUIDE_RATE.GUIDE_RATE_WE)" 0.50196 0.00001' || fail "azimuth guide rate not read back"
    close "$(getprop GUIDE_RATE.GUIDE_RATE_NS)" 0.25098 0.00001 || fail "altitude guide rate not read back"
fi

# Below 2.2 the driver asks for the variant, which only StarSense and NexStar+
# hand controls know; it waits for it and reports the time-out as an error.
# That one is the hand control's way, not a fault of the simulator.
expected_errors() {
    if from 220; then cat; else grep -v -x '\[ERROR\] Serial read error: Timeout error'; fi
}
if messages | expected_errors | grep -q -i -E '\[ERROR\]|^error'; then
    fail "the driver reported an error"
fi
if ! from 220 && [ "$(messages | grep -c -x '\[ERROR\] Serial read error: Timeout error')" -ne 1 ]; then
    fail "more than the variant's time-out"
fi
echo "--- driver messages at $VERSION"
messages
echo "PASS"
