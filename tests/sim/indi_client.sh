#!/bin/bash
# INDI's Celestron driver (Debian's indi-bin) as an independent client of the
# simulator playing hand control 4.21: it connects through the pseudo-terminal,
# reads the position the simulator holds, syncs, sends a GOTO that must end on
# its target and slews north; the driver reports no error on the way.
set -u

SIM=${1:?usage: indi_client.sh PATH-TO-caelidor-sim}
DEVICE="Celestron GPS"

for tool in indiserver indi_celestron_gps indi_getprop indi_setprop python3; do
    if ! command -v "$tool" > /dev/null; then
        echo "SKIP: $tool is not installed (indiserver and its tools: Debian package indi-bin)"
        exit 77
    fi
done

# indiserver leaves its driver behind when it ends: adopt orphans (Linux child
# subreaper, prctl 36) so that this script reaps the driver, not init.
if [ -z "${INDI_CLIENT_REAPER:-}" ]; then
    export INDI_CLIENT_REAPER=1
    exec python3 -c 'import ctypes, os, sys
ctypes.CDLL(None).prctl(36, 1, 0, 0, 0)
os.execvp("bash", ["bash"] + sys.argv[1:])' "$0" "$@"
fi

WORK=$(mktemp -d)
SIM_PID=
SERVER_PID=
DRIVER_PID=
LISTENER_PID=

gone() { [ ! -e "/proc/$1" ] || [ "$(awk '{print $3}' "/proc/$1/stat" 2> /dev/null)" = Z ]; }

cleanup() {
    for pid in $LISTENER_PID $SERVER_PID $DRIVER_PID $SIM_PID; do kill "$pid" 2> /dev/null; done
    for pid in $LISTENER_PID $SERVER_PID $SIM_PID; do wait "$pid" 2> /dev/null; done
    # The driver is the server's child: once the server is gone, wait for it to end too.
    if [ -n "$DRIVER_PID" ]; then
        for _ in $(seq 50); do gone "$DRIVER_PID" && break; sleep 0.1; done
        gone "$DRIVER_PID" || kill -9 "$DRIVER_PID" 2> /dev/null
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    echo "--- simulator trace (last lines)"; tail -n 20 "$WORK/trace"
    echo "--- indiserver log (last lines)"; tail -n 20 "$WORK/indi.log"
    echo "--- driver messages"; messages
    exit 1
}

# wait_until SECONDS COMMAND...: polls the command until it succeeds.
wait_until() {
    local limit=$(($(date +%s%N) + $1 * 1000000000))
    shift
    until "$@"; do
        [ "$(date +%s%N)" -lt "$limit" ] || return 1
        sleep 0.1
    done
}

messages() {
    python3 -c 'import re, sys
for m in re.finditer(r"\smessage=\"([^\"]*)\"", open(sys.argv[1], errors="replace").read()):
    print(m.group(1))' "$WORK/indi.xml"
}

getprop() { indi_getprop -1 -t 2 -p "$PORT" "$DEVICE.$1" 2> /dev/null; }

# The driver keeps its settings under $HOME/.indi: start from none.
export HOME=$WORK

"$SIM" --trace --goto-speed 30 --version 4.21 > "$WORK/out" 2> "$WORK/trace" &
SIM_PID=$!
wait_until 5 test -s "$WORK/out" || fail "the simulator printed no terminal path"
PTY=$(head -n 1 "$WORK/out")

PORT=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
indiserver -p "$PORT" -u "$WORK/indiserver" indi_celestron_gps > "$WORK/indi.log" 2>&1 &
SERVER_PID=$!
wait_until 10 getprop DEVICE_PORT.PORT > /dev/null || fail "indiserver did not come up on port $PORT"
DRIVER_PID=$(pgrep -P "$SERVER_PID" | head -n 1)

# Every message the driver sends to its clients, errors included.
python3 -c 'import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
s.sendall(b"<getProperties version=\"1.7\"/>")
out = open(sys.argv[2], "wb")
while data := s.recv(65536):
    out.write(data)
    out.flush()' "$PORT" "$WORK/indi.xml" &
LISTENER_PID=$!
wait_until 5 test -s "$WORK/indi.xml" || fail "no answer from indiserver to a client"

indi_setprop -p "$PORT" "$DEVICE.DEVICE_PORT.PORT=$PTY"
# The optics of a NexStar 5i: INDI reports a fresh configuration's zero aperture as an error.
indi_setprop -p "$PORT" "$DEVICE.TELESCOPE_INFO.TELESCOPE_APERTURE;TELESCOPE_FOCAL_LENGTH;GUIDER_APERTURE;GUIDER_FOCAL_LENGTH=125;1250;125;1250"
indi_setprop -p "$PORT" "$DEVICE.CONNECTION.CONNECT=On"
connected() { [ "$(getprop CONNECTION.CONNECT)" = On ] && grep -q '"e" ->' "$WORK/trace"; }
wait_until 20 connected || fail "the driver did not connect and poll"

# Last precise position reply of the simulator, as RA hours and Dec degrees.
sim_radec() {
    local reply ra dec
    reply=$(grep '"e" ->' "$WORK/trace" | tail -n 1 | sed 's/.*"\([0-9A-F]\{8\}\),\([0-9A-F]\{8\}\)#"$/\1 \2/')
    read -r ra dec <<< "$reply"
    awk -v r=$((16#$ra)) -v d=$((16#$dec)) 'BEGIN {
        d = d / 4294967296 * 360; if (d > 180) d -= 360
        printf "%.6f %.6f\n", r / 4294967296 * 24, d }'
}

# close A B TOLERANCE: |A - B| <= TOLERANCE
close() { awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= t) }'; }

check_position() {
    local what=$1 ra dec sra sdec
    ra=$(getprop EQUATORIAL_EOD_COORD.RA)
    dec=$(getprop EQUATORIAL_EOD_COORD.DEC)
    read -r sra sdec <<< "$(sim_radec)"
    echo "$what: driver RA $ra h Dec $dec deg; simulator RA $sra h Dec $sdec deg"
    # Tracking holds the position: only the driver's float rounding may differ.
    if ! { close "$ra" "$sra" 0.0003 && close "$dec" "$sdec" 0.001; }; then
        fail "$what: the driver's position differs from the simulator's"
    fi
}

grep -q '"V" -> 04 15 23' "$WORK/trace" || fail "the driver did not read the version"
[ "$(getprop 'Firmware Info.HC Version')" = 4.21 ] || fail "the driver read another version"
check_position "after connecting"

# Sync: the precise "s" frame; the position becomes the one given without a GOTO.
indi_setprop -p "$PORT" "$DEVICE.ON_COORD_SET.SYNC=On"
indi_setprop -p "$PORT" "$DEVICE.EQUATORIAL_EOD_COORD.RA;DEC=6.75;-16.5"
grep_sync() { grep -q '"s48000000,F4444444" -> 23 "#"' "$WORK/trace"; }
wait_until 10 grep_sync || fail "no precise sync frame for RA 6.75 h Dec -16.5 deg"
synced() { close "$(getprop EQUATORIAL_EOD_COORD.RA)" 6.75 0.0003 && close "$(getprop EQUATORIAL_EOD_COORD.DEC)" -16.5 0.001; }
wait_until 10 synced || fail "the driver is not at the synced position"
check_position "after the sync"
grep -q '"L" -> 31 23' "$WORK/trace" && fail "the sync moved the mount"

# GOTO: the driver sends the precise "r" frame, polls "L" and reads "e" again.
indi_setprop -p "$PORT" "$DEVICE.ON_COORD_SET.TRACK=On"
indi_setprop -p "$PORT" "$DEVICE.EQUATORIAL_EOD_COORD.RA;DEC=10.5;20.25"
grep_goto() { grep -q '"r70000000,0E666666" -> 23 "#"' "$WORK/trace"; }
wait_until 10 grep_goto || fail "no precise GOTO frame for RA 10.5 h Dec 20.25 deg"
arrived() { grep -q '"L" -> 30 23' "$WORK/trace" && [ "$(getprop EQUATORIAL_EOD_COORD._STATE)" = Ok ]; }
wait_until 30 arrived || fail "the GOTO did not end"
wait_until 5 close "$(getprop EQUATORIAL_EOD_COORD.RA)" 10.5 0.0003 || fail "the driver is not at 10.5 h"
check_position "after the GOTO"
close "$(getprop EQUATORIAL_EOD_COORD.DEC)" 20.25 0.001 || fail "the driver is not at 20.25 deg"

# Slew north at the driver's rate, then stop: fixed-rate frames to the altitude motor.
indi_setprop -p "$PORT" "$DEVICE.TELESCOPE_MOTION_NS.MOTION_NORTH=On"
slewing() { grep -q '"P.\{7\}" -> 23 "#"' "$WORK/trace" && grep -q '^ *[0-9.]* rx 50 02 11 2[45] 0[1-9]' "$WORK/trace"; }
wait_until 10 slewing || fail "no slew frame"
moved() { ! close "$(getprop EQUATORIAL_EOD_COORD.DEC)" 20.25 0.002; }
wait_until 10 moved || fail "the slew did not move the mount"
indi_setprop -p "$PORT" "$DEVICE.TELESCOPE_MOTION_NS.MOTION_NORTH=Off"
stopped() { grep -q '^ *[0-9.]* rx 50 02 11 2[45] 00' "$WORK/trace"; }
wait_until 10 stopped || fail "no frame stopping the slew"
check_position "after the slew"

if messages | grep -q -i -E '\[ERROR\]|^error'; then
    fail "the driver reported an error"
fi
echo "--- driver messages"
messages
echo "PASS"
