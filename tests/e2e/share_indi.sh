#!/bin/bash
# INDI's Celestron driver (Debian's indi-bin) drives the hand control through the real
# Caelidor's share, while Caelidor stays connected to the simulator (hand control 4.21)
# under a private X server and keeps polling. The simulator's trace is the line: every
# frame that reached the hand control, whoever sent it.
#   share_indi.sh BUILD-DIR MODE [VERSION]
# MODE: tcp (the driver's TCP mode on tcp://127.0.0.1:PORT) or pty (its serial mode on the
# pty:PATH link). In order: the driver connects (its whole start-up answered, no error from
# it) and reads the position; Caelidor's own arrow slew goes out whole while the driver
# polls, with exactly one stop; the driver's GOTO ends on target, and Caelidor's window
# shows it (a journal entry written by Ctrl+A in equatorial mode); Caelidor's poll kept
# 2 Hz meanwhile; a GOTO typed in Caelidor goes out whole and the driver sees the mount
# arrive; the driver slews north at 7x and stops, turns tracking off and on; killed
# mid-slew, Caelidor sends the stop for it; the hand control hung up, the driver's
# connection closes. VERSION is the hand control's (4.21 unless given).
set -u
build=${1:?usage: share_indi.sh BUILD-DIR tcp|pty [VERSION]}
mode=${2:?usage: share_indi.sh BUILD-DIR tcp|pty [VERSION]}
case $mode in tcp | pty) ;; *) echo "unknown mode $mode"; exit 2 ;; esac
version=${3:-4.21}

# What the driver sends at each version. From 2.2 on it polls with "e" (65) and GOTOs with
# "r", 32 bits to the turn. Below it polls with "E" (45), the frame Caelidor polls with in
# equatorial mode, and GOTOs with "R", 16 bits; it asks the variant ("v"), which Caelidor
# holds back from such a hand control, so its read of the answer times out once per
# connection; it offers no tracking on and off. Where both poll with "E" the driver's debug
# log tells its frames from Caelidor's.
case $version in
4.10 | 4.21 | 5.28)
    poll=65 digits=8 shown=$version own_log=no variant_held=no tracking=yes
    # r7000000,0E666666: RA 10.5 h, Dec 20.25 deg in 2^32ths of a turn (0E666666.66 cut).
    goto_frame='72 37 30 30 30 30 30 30 30 2C 30 45 36 36 36 36 36 36' goto_text=r7000000,0E666666
    goto_at='10.5 20.25'
    # The driver's float rounding; its last read may be one poll behind while the mount tracks.
    ra_tolerance=0.0003 dec_tolerance=0.001
    ;;
1.6)
    poll=45 digits=4 shown=1.06 own_log=yes variant_held=yes tracking=no
    # R7000,0E66: RA 10.5 h, Dec 20.25 deg in 65536ths of a turn (0E66.66 cut); the mount
    # ends at 0E66, 20.247803 deg.
    goto_frame='52 37 30 30 30 2C 30 45 36 36' goto_text=R7000,0E66
    goto_at='10.5 20.247803'
    # One 16-bit step: 24 h / 65536 is 0.000366 h, 360 deg / 65536 0.0055 deg.
    ra_tolerance=0.0004 dec_tolerance=0.006
    ;;
*) echo "no frames known for the driver at hand control $version"; exit 2 ;;
esac

source "$(dirname "$0")/../support/indi.sh"
require_tools Xvfb xdotool indiserver indi_celestron_gps indi_getprop indi_setprop python3
adopt_orphans "$0" "$@"

ulimit -c 0
# GOTOs at 20 degrees a second end in a few seconds; equatorial tracking keeps the
# position in right ascension and declination still once there.
sim_options=(--version "$version" --track 2 --goto-speed 20)
source "$(dirname "$0")/../../scripts/xsession.sh"
DEVICE="Celestron GPS"
server='' driver='' listener=''

end_indi() {
    for pid in $listener $server $driver; do kill "$pid" 2>/dev/null; done
    for pid in $listener $server; do wait "$pid" 2>/dev/null; done
    # The driver is the server's child: once the server is gone it ends too.
    if [ -n "$driver" ]; then
        wait_for 5 gone "$driver" 2>/dev/null || kill -9 "$driver" 2>/dev/null
    fi
    listener='' server='' driver=''
}
trap 'end_indi; cleanup' EXIT

fail() {
    echo "FAIL ($mode): $*"
    echo "--- line (last frames)"; grep ' rx ' "$tmp/trace" | tail -n 30
    echo "--- Caelidor's standard error"; cat "$tmp/err"
    echo "--- indiserver log (last lines)"; tail -n 20 "$tmp/indi.log"
    echo "--- driver messages"; messages
    exit 1
}

# Every message the driver sent its clients, oldest first.
messages() { driver_messages "$tmp/indi.xml"; }
# The driver's errors but the timed-out read of the variant, next after the version (its
# debug lines aside), where the driver asks it of a hand control that does not know it.
unexpected_errors() {
    messages | awk -v held="$variant_held" '
        held == "yes" && $0 == "[ERROR] Serial read error: Timeout error" && last ~ /^\[INFO\] Controller version: / { last = $0; next }
        tolower($0) ~ /\[error\]|^error/ { print }
        !/^\[DEBUG\] / { last = $0 }'
}

getprop() { indi_getprop -1 -t 2 -p "$indi_port" "$DEVICE.$1" 2>/dev/null; }
setprop() { indi_setprop -p "$indi_port" "$DEVICE.$1"; }
is() { [ "$(getprop "$1")" = "$2" ]; }

# The trace as "SECONDS FRAME-HEX" for frames from line MARK on (1 when not given).
mark() { wc -l <"$tmp/trace"; }
frames_since() { tail -n +"${1:-1}" "$tmp/trace" | sed -n 's/^ *\([0-9.]*\) rx \(.*\) "[^"]*" ->.*/\1 \2/p'; }
# traced_since MARK REGEX: a frame (as hex) from MARK on matches.
traced_since() { frames_since "$1" | cut -d' ' -f2- | grep -q -E -- "$2"; }
count_since() { frames_since "$1" | cut -d' ' -f2- | grep -c -E -- "$2"; }
# The last reply to a frame, as its text.
last_reply() { grep -- " rx $1 " "$tmp/trace" | tail -n 1 | sed 's/.*"\([^"]*\)"$/\1/'; }

# close A B TOLERANCE: |A - B| <= TOLERANCE
close() { awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= t) }'; }
# The simulator's last reply to the driver's poll frame, as RA hours and Dec degrees.
sim_radec() {
    local reply
    reply=$(last_reply $poll)
    awk -v r=$((16#${reply:0:digits})) -v d=$((16#${reply:digits+1:digits})) -v turn=$((1 << (4 * digits))) 'BEGIN {
        d = d / turn * 360; if (d > 180) d -= 360
        printf "%.6f %.6f\n", r / turn * 24, d }'
}
# The driver's position against the simulator's, as close as the version's frames allow.
check_position() {
    local what=$1 ra dec sra sdec
    ra=$(getprop EQUATORIAL_EOD_COORD.RA)
    dec=$(getprop EQUATORIAL_EOD_COORD.DEC)
    read -r sra sdec <<<"$(sim_radec)"
    echo "$what: driver RA $ra h Dec $dec deg; simulator RA $sra h Dec $sdec deg"
    close "$ra" "$sra" $ra_tolerance && close "$dec" "$sdec" $dec_tolerance ||
        fail "$what: the driver's position differs from the simulator's"
}
at() {
    close "$(getprop EQUATORIAL_EOD_COORD.RA)" "$1" $ra_tolerance &&
        close "$(getprop EQUATORIAL_EOD_COORD.DEC)" "$2" $dec_tolerance
}

# --- Caelidor connected to the hand control, sharing it.
share_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
share_link=$tmp/shared-hand-control
start_session 1024x768
# A copy of the program in a folder of its own: its settings file is written beside it.
cp "$build/caelidor" "$tmp/caelidor"
CAELIDOR_SHARE="tcp://127.0.0.1:$share_port,pty:$share_link" "$tmp/caelidor" 2>"$tmp/err" &
app=$!
pids+=("$app")
sim=${pids[1]}
window=$(timeout 10 xdotool search --sync --onlyvisible --name '^Caelidor$' | head -n1)
[ -n "$window" ] || fail "no window came up"
connect_window "$window" || fail "the connect button brought no poll"
eval "$(xdotool getwindowgeometry --shell "$window")"
client_top=$((HEIGHT - 300))
wait_for 5 grep -q "serving on pty:$share_link" "$tmp/err" || fail "no pty share once connected"

# --- INDI's driver, attached through the share.
export HOME=$tmp # the driver keeps its settings under $HOME/.indi: start from none
indi_port=$(free_port)
indiserver -p "$indi_port" -u "$tmp/indiserver" indi_celestron_gps >"$tmp/indi.log" 2>&1 &
server=$!
# driver_up OLD-PID: a driver other than OLD-PID answers.
driver_up() {
    driver=$(pgrep -P "$server" | head -n 1)
    [ -n "$driver" ] && [ "$driver" != "$1" ] && getprop CONNECTION.CONNECT >/dev/null
}
wait_for 10 driver_up none || fail "indiserver did not come up on port $indi_port"
indi_listen "$indi_port" "$tmp/indi.xml"
listener=$!
wait_for 5 test -s "$tmp/indi.xml" || fail "no answer from indiserver to a client"

# The driver's messages so far, counted: the mark for the ones after it.
said() { messages | wc -l; }
# From its debug log since SAID: how many "E" it sent, and how many 16-bit positions it read
# (the messages as the XML carries them, "<" and ">" escaped).
driver_sent_since() { messages | tail -n +$(($1 + 1)) | grep -c -x -F '[DEBUG] CMD &lt;E&gt;'; }
driver_read_since() {
    messages | tail -n +$(($1 + 1)) | grep -c -x -E '\[DEBUG\] RES &lt;[0-9A-F]{4},[0-9A-F]{4}#&gt;'
}
# polled_since MARK SAID N: the driver's poll frame answered N times since MARK (the line)
# and, where Caelidor may poll with the same frame, the driver read N answers since SAID.
polled_since() {
    [ "$(count_since "$1" "^$poll\$")" -ge "$3" ] &&
        { [ $own_log = no ] || [ "$(driver_read_since "$2")" -ge "$3" ]; }
}
# Caelidor's own "E" polls since MARK and SAID: the line's, less the driver's own where it
# polls with "E" too, and less two more: one of its frames may be on the line between the
# marks, and the log line of one it just sent may still be on its way.
own_polls_since() {
    local n
    n=$(count_since "$1" '^45$')
    [ $poll = 45 ] && n=$((n - $(driver_sent_since "$2") - 2))
    echo $n
}
connect_indi() {
    local m said
    m=$(mark) said=$(said)
    if [ $own_log = yes ]; then
        setprop DEBUG.ENABLE=On
        setprop DEBUG_LEVEL.DBG_DEBUG=On
    fi
    if [ "$mode" = tcp ]; then
        setprop CONNECTION_MODE.CONNECTION_TCP=On
        setprop "DEVICE_ADDRESS.ADDRESS;PORT=127.0.0.1;$share_port"
    else
        setprop DEVICE_PORT.PORT="$share_link"
    fi
    # The optics of a NexStar 5i: INDI reports a fresh configuration's zero aperture as an error.
    setprop "TELESCOPE_INFO.TELESCOPE_APERTURE;TELESCOPE_FOCAL_LENGTH;GUIDER_APERTURE;GUIDER_FOCAL_LENGTH=125;1250;125;1250"
    setprop CONNECTION.CONNECT=On
    wait_for 20 is CONNECTION.CONNECT On || fail "the driver did not connect through the share"
    wait_for 10 polled_since "$m" "$said" 2 || fail "the driver does not poll through the share"
}
connected_at=$(mark)
connect_indi
wait_for 5 grep -q "client 1 (.*) attached" "$tmp/err" || fail "Caelidor did not log the driver's arrival"
traced_since "$connected_at" '^56$' || fail "the driver did not read the version"
is 'Firmware Info.HC Version' "$shown" || fail "the driver read another version than $version"
if [ $variant_held = yes ]; then
    grep -q "client 1 asked \"v\" which hand control $version does not answer: not sent, no answer" "$tmp/err" ||
        fail "Caelidor did not hold back the driver's \"v\""
fi
[ -z "$(unexpected_errors)" ] || fail "the driver reported an error while connecting"
check_position "after connecting"

# --- Caelidor's own arrow slew while the driver polls: its variable-rate slew north on the
# altitude motor, whole, then exactly one stop, whatever the driver asked in between.
m=$(mark) said=$(said)
xdotool keydown --window "$window" Up
wait_for 5 traced_since "$m" '^50 03 11 06 ' || fail "the held arrow sent no slew"
polled=$(count_since "$m" "^$poll\$")
wait_for 5 polled_since "$m" "$said" $((polled + 2)) || fail "the driver stopped polling during the slew"
xdotool keyup --window "$window" Up
wait_for 5 traced_since "$m" '^54 ' || fail "the released arrow sent no stop"
# Two polls of Caelidor's after the stop: a second stop would have gone out by then.
stopped=$(mark)
wait_for 5 eval '[ "$(count_since "$stopped" "^5A$")" -ge 2 ]' || fail "Caelidor's poll stopped"
arrow=$(frames_since "$m" | cut -d' ' -f2- | grep -v -E "^(5A|$poll)\$" | tr '\n' '|')
case $arrow in
'50 03 11 06 '[0-9A-F][0-9A-F]' 00 00 00|54 0'[0-3]'|') ;;
*) fail "not one whole slew then one stop (frames other than the polls: $arrow)" ;;
esac
during=$(frames_since "$m" | cut -d' ' -f2- | sed -n '/^50 03 11 06 /,/^54 /p' | grep -c "^$poll\$")
[ "$during" -ge 2 ] || fail "the driver polled $during times during the arrow slew, not 2 or more"
echo "Caelidor's arrow with the driver polling: $arrow"

# --- The driver's GOTO. Caelidor's window must show the target: in equatorial mode its
# journal entry (Ctrl+A, written to the recovery file) holds the readout as shown.
m=$(mark)
setprop ON_COORD_SET.TRACK=On
setprop "EQUATORIAL_EOD_COORD.RA;DEC=10.5;20.25"
wait_for 10 traced_since "$m" "^$goto_frame\$" || fail "no GOTO frame $goto_text for RA 10.5 h Dec 20.25 deg"
arrived() { is EQUATORIAL_EOD_COORD._STATE Ok && at $goto_at; }
wait_for 30 arrived || fail "the driver's GOTO did not end at $goto_at"
check_position "after the GOTO"

# Caelidor's poll while the driver was attached and polling: its "Z" frames, one every
# 500 ms. Each may wait behind one of the driver's frames and its answer (a millisecond
# or two here) and for a busy machine's scheduler; the median takes out the odd late one,
# and 15 ms is the margin its own poll is held to.
wait_for 10 eval '[ "$(count_since "$connected_at" "^5A$")" -ge 12 ]' || fail "Caelidor's poll stopped"
intervals=$(frames_since "$connected_at" | awk '$2 == "5A" && NF == 2 {
    if (n++) printf "%.0f\n", ($1 - last) * 1000; last = $1 }')
median=$(sort -n <<<"$intervals" | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}')
echo "Caelidor's poll with the driver attached: median $median ms over $(wc -l <<<"$intervals") intervals"
close "$median" 500 15 || fail "Caelidor's poll interval median is $median ms, not 500 +- 15"

# "AD / Dec" sits at (66,1)-(130,42) of the panel at (0,50) in the client area.
m=$(mark) said=$(said)
xdotool mousemove --window "$window" 98 $((client_top + 50 + 21)) click 1
wait_for 5 eval '[ "$(own_polls_since "$m" "$said")" -ge 2 ]' || fail "Caelidor does not poll in equatorial mode"
# Its answers to Caelidor carry the target: RA 10.5 h is 7000, Dec 20.25 deg 0E66 in
# 65536ths of a turn (0E66.66 cut), give or take one for the mount's tracking. (Where the
# driver polls with "E" as well, its answers are the same.)
reply=$(last_reply 45)
ra16=$((16#${reply:0:4})) dec16=$((16#${reply:5:4}))
close $ra16 $((16#7000)) 1 && close $dec16 $((16#0E66)) 1 || fail "Caelidor was told $reply, not the target"
xdotool key --window "$window" ctrl+a
journal=$tmp/data/Caelidor
wait_for 5 eval 'ls "$journal"/journal-*.txt >/dev/null 2>&1' || fail "Ctrl+A wrote no journal entry"
entry=$(iconv -f WINDOWS-1252 -t UTF-8 "$journal"/journal-*.txt | tr -d '\r')
echo "Caelidor's journal:"; echo "$entry"
# 7000 is 10h 30m 00s; 0E66 is 20.2478 deg, 20 deg 14' 52" (the readout cuts, never rounds up).
grep -q -x 'AD : 10h 30m 0[01]s ' <<<"$entry" && grep -q -x "Dec : + 020° 14' 5[12]\"" <<<"$entry" ||
    fail "Caelidor's window does not show the GOTO's target"

# --- Caelidor's own GOTO, typed in its equatorial panel while the driver polls: the frame
# goes out whole, the driver sees the mount arrive, Caelidor's poll comes back.
# The fields show the readout until typed over: each of the six gets its value. The panel
# sits at (1,1) of the one at (0,100); fields at x 51 (hours), 45 (degrees), 75 and 102,
# rows at y 5 and 23.
type_field() {
    xdotool mousemove --window "$window" "$1" $((client_top + $2)) click 1
    xdotool key --window "$window" BackSpace BackSpace BackSpace Delete Delete Delete
    xdotool type --window "$window" "$3"
}
m=$(mark)
type_field 60 112 11
type_field 84 112 00
type_field 111 112 00
type_field 56 130 025
type_field 84 130 00
type_field 111 130 00
xdotool key --window "$window" Return
# Typed positions count 65535 to the turn, cut: 11 h is 30036.875, 7554; 25 deg is
# 4551.04, 11C7.
wait_for 5 traced_since "$m" '^52 37 35 35 34 2C 31 31 43 37$' || fail "no GOTO frame R7554,11C7 from Caelidor"
# 7554 is 10.999512 h, 11C7 24.999390 deg: where the mount goes and stays, tracking.
wait_for 20 at 10.999512 24.999390 ||
    fail "the driver did not see the mount reach Caelidor's GOTO"
sent=$(mark) said=$(said)
wait_for 5 eval '[ "$(own_polls_since "$sent" "$said")" -ge 2 ]' || fail "Caelidor's poll did not come back after its GOTO"
check_position "after Caelidor's GOTO"

# --- The driver slews north at 7x, then stops: fixed-rate frames to the altitude motor.
m=$(mark)
setprop TELESCOPE_SLEW_RATE.7x=On
dec_before=$(getprop EQUATORIAL_EOD_COORD.DEC)
setprop TELESCOPE_MOTION_NS.MOTION_NORTH=On
wait_for 10 traced_since "$m" '^50 02 11 2[45] 07 00 00 0[01]$' || fail "no slew north at rate 7"
moved() { ! close "$(getprop EQUATORIAL_EOD_COORD.DEC)" "$dec_before" 0.01; }
wait_for 10 moved || fail "the driver's slew did not move the mount"
setprop TELESCOPE_MOTION_NS.MOTION_NORTH=Off
wait_for 10 traced_since "$m" '^50 02 11 2[45] 00 00 00 0[01]$' || fail "no frame stopping the driver's slew"
traced_since "$m" '^54 ' && fail "Caelidor stopped a slew the driver ended itself"

# --- Tracking off and on: "T" with mode 0, then equatorial north again; below 2.3 the
# driver offers neither.
if [ $tracking = no ]; then
    messages | grep -q -x -F "[WARNING] Firmware v$shown does not support track on/off. Minimum required version is 2.30" ||
        fail "the driver did not say it leaves tracking alone at $version"
else
    m=$(mark)
    setprop TELESCOPE_TRACK_STATE.TRACK_OFF=On
    wait_for 10 traced_since "$m" '^54 00$' || fail "tracking not turned off"
    setprop TELESCOPE_TRACK_STATE.TRACK_ON=On
    wait_for 10 traced_since "$m" '^54 02$' || fail "tracking not turned back on"
fi
[ -z "$(unexpected_errors)" ] || fail "the driver reported an error"
grep -q "client 1 left" "$tmp/err" && fail "Caelidor saw the driver leave"

# --- The driver killed mid-slew: Caelidor sends for it the stop it would have sent, a
# fixed-rate slew at rate zero on that axis, which leaves its tracking mode alone.
m=$(mark)
setprop TELESCOPE_MOTION_NS.MOTION_NORTH=On
wait_for 10 traced_since "$m" '^50 02 11 2[45] 07 00 00 0[01]$' || fail "no second slew north"
killed=$driver
kill -9 "$killed"
wait_for 5 grep -q "client 1 left" "$tmp/err" || fail "Caelidor did not see the killed driver leave"
wait_for 5 traced_since "$m" '^50 02 11 24 00 00 00 00$' || fail "no stop after the killed driver's slew"
after_kill=$(frames_since "$m" | cut -d' ' -f2- | grep -v -E '^(5A|45|65)$' | tail -n 2 | tr '\n' '|')
case $after_kill in
'50 02 11 2'[45]' 07 00 00 0'[01]'|50 02 11 24 00 00 00 00|') ;;
*) fail "not the driver's slew then Caelidor's stop: $after_kill" ;;
esac
echo "The driver killed mid-slew: $after_kill"

# --- The hand control hangs up: the driver's connection through the share closes.
# indiserver starts the killed driver again: connect it as before.
wait_for 15 driver_up "$killed" || fail "indiserver did not restart the driver"
connect_indi
wait_for 5 grep -q "client 2 (.*) attached" "$tmp/err" || fail "Caelidor did not log the driver's return"
m=$(mark)
said=$(messages | wc -l)
stop "$sim"
wait_for 5 grep -q "client 2 left" "$tmp/err" || fail "Caelidor kept the driver attached after the hang-up"
if [ "$mode" = tcp ]; then
    # No connection to the share is left open on either side.
    share_open() { ss -Htn state established "( sport = :$share_port or dport = :$share_port )" | grep -q .; }
    wait_for 5 eval '! share_open' || fail "a connection to the share is still open"
else
    wait_for 5 eval '[ ! -e "$share_link" ]' || fail "the pty link is still there"
fi
lost() { is EQUATORIAL_EOD_COORD._STATE Alert || messages | tail -n +$((said + 1)) | grep -q -i error; }
wait_for 10 lost || fail "the driver did not report the lost hand control"
echo "After the hang-up the driver said:"; messages | tail -n +$((said + 1))
echo "PASS ($mode)"
