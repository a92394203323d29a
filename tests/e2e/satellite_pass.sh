#!/bin/bash
# A satellite followed end to end: the real program under a private X server, the real
# simulator as the hand control, both on the system's clock; an ISS element set made for a
# pass culminating 30 s after the start. Ctrl+T, "iss", Enter; from 8 s after the first
# variable-rate frame, for 30 s around the highest point, the simulator's pointing every
# 0.5 s against python3-skyfield's place for that instant. Then SIGTERM: the last frame is
# one stop.
#   satellite_pass.sh BUILD-DIR [high|keyhole|SEGV]
# high: a 55-68 degree pass, within 3' RMS and 10' at worst. keyhole: an 83-88 degree pass,
# whose azimuth outruns the fastest slew: the azimuth never turns the long way round, and
# the error is reported. SEGV: a fatal end a few polls into the pass, which the last stop
# armed by every rate frame still stops.
set -u
build=${1:?usage: satellite_pass.sh BUILD-DIR [high|keyhole|SEGV]}
kind=${2:-high}
case $kind in
high) range=(55 68) ;;
keyhole) range=(83 88) ;;
SEGV) range=(55 68) ;;
*) echo "unknown pass $kind"; exit 2 ;;
esac
here=$(dirname "$0")
oracle=$here/iss_pass.py

for tool in Xvfb xdotool; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed (Debian packages xvfb and xdotool)"
        exit 77
    fi
done
/usr/bin/python3 -c 'import skyfield' 2>/dev/null || { echo "SKIP: no python3-skyfield"; exit 77; }

made=$(/usr/bin/python3 "$oracle" make 30 "${range[@]}") || { echo "FAIL: no pass could be made"; exit 1; }
start=($(sed -n 4p <<<"$made"))
# The mount starts where the satellite will be when the tracking begins, as the
# placing GOTO would leave it; precise positions from version 2.2.
sim_options=(--version 4.10 --lat 48.85 --lon 2.35 --azm "${start[0]}" --alt "${start[1]}")
source "$here/../../scripts/xsession.sh"

fail() {
    [ -n "${KEEP_TRACE:-}" ] && cp "$tmp/trace" "$tmp/satellites.txt" "$KEEP_TRACE"/
    echo "FAIL: $*"
    echo "--- frames on the line (last 20)"; frames | tail -20
    echo "--- program's standard error"; cat "$tmp/err"
    exit 1
}
# Frames the simulator took from the line, the polls and the fence left out, as hex.
frames() { sed -n 's/^ *[0-9.]* rx \(.*\) "[^"]*" ->.*/\1/p' "$tmp/trace" | grep -v -e '^5A$' -e '^7A$' -e '^4B 7E$'; }
# The trace's time of the first variable-rate frame, and of its last line.
first_slew_at() { awk '$2 == "rx" && $3 == "50" && $4 == "03" { print $1; exit }' "$tmp/trace"; }
last_at() { awk '$2 == "rx" { t = $1 } END { print t + 0 }' "$tmp/trace"; }
tracking() { [ -n "$(first_slew_at)" ]; }
traced_past() { awk -v t="$1" 'BEGIN { exit !('"$(last_at)"' > t) }'; }

start_session 1024x768
cp "$build/caelidor" "$tmp/caelidor"
printf '[caelidor]\nLatitude=48.85\nLongitude=2.35\nElevation=35\n' >"$tmp/caelidor.ini"
head -n 3 <<<"$made" >"$tmp/satellites.txt"
"$tmp/caelidor" 2>"$tmp/err" &
app=$!
pids+=("$app")
window=$(timeout 10 xdotool search --sync --onlyvisible --name '^Caelidor$' | head -n1)
[ -n "$window" ] || fail "no window came up"
connect_window "$window" || fail "the connect button brought no poll"

xdotool key --window "$window" ctrl+t
satellites=$(timeout 10 xdotool search --sync --onlyvisible --name '^Satellites$' | head -n1)
[ -n "$satellites" ] || fail "Ctrl+T opened no satellites' window"
xdotool windowfocus --sync "$satellites"
xdotool type --delay 50 iss
xdotool key Return
wait_for 10 tracking || fail "Enter on the ISS sent no variable-rate frame"

from=$(awk -v t="$(first_slew_at)" 'BEGIN { print t + 8 }')
until=$(awk -v t="$from" 'BEGIN { print t + 30 }')
[ "$kind" = SEGV ] && until=$(awk -v t="$(first_slew_at)" 'BEGIN { print t + 2 }')
wait_for 60 traced_past "$until" || fail "the poll stopped before the end of the part followed"

ulimit -c 0
kill -"$([ "$kind" = SEGV ] && echo SEGV || echo TERM)" "$app"
wait "$app"
status=$?
printf 'K~' >"$tmp/hand-control"
fenced() { grep -q ' rx 4B 7E ' "$tmp/trace"; }
wait_for 5 fenced || fail "the simulator never read the fence"
if [ "$kind" = SEGV ]; then
    [ "$status" -ne 0 ] || fail "status 0 after SIGSEGV"
else
    [ "$status" -eq 0 ] || fail "status $status after SIGTERM"
fi
# After the last rate frames, exactly one stop and nothing else.
after=$(frames | awk '/^50 03/ { n = NR } { line[NR] = $0 } END { for (i = n + 1; i <= NR; ++i) print line[i] }' | tr '\n' '|')
[ "$after" = "54 01|" ] || fail "after the last rate frame came '$after', not one stop"
if [ "$kind" = SEGV ]; then
    echo "PASS: $(frames | grep -c '^50 03') rate frames, one last stop at SIGSEGV"
    exit 0
fi

result=$(/usr/bin/python3 "$oracle" compare "$tmp/satellites.txt" "$tmp/trace" "$from" "$until") ||
    fail "$result"
polls=$(awk -v a="$from" -v b="$until" '$2 == "rx" && $3 == "7A" && $1 >= a && $1 <= b { n++ } END { printf "%.1f", n / (b - a) }' "$tmp/trace")
echo "$kind pass, highest $(sed -n 5p <<<"$made")°, $polls polls a second: $(head -n 1 <<<"$result")"
awk -v p="$polls" 'BEGIN { exit !(p >= 5) }' || fail "the poll ran at $polls a second, not 5"
read -r rms p95 worst <<<"$(tail -n 1 <<<"$result")"
if [ "$kind" = high ]; then
    # The goal is under 2' RMS and 6' at worst; a clock a second apart would be a degree.
    awk -v r="$rms" -v w="$worst" 'BEGIN { exit !(r < 3 && w < 10) }' ||
        fail "pointing error RMS $rms', worst $worst' over the part followed"
else
    # Behind in azimuth at the fastest slew, never by the long way's half turn.
    awk -v w="$worst" 'BEGIN { exit !(w < 600) }' || fail "worst error $worst' in the keyhole"
fi
# The satellite's azimuth turns one way through the whole pass: so must every azimuth rate
# frame once the mount has caught up (the first seconds may close a starting error).
turns=$(awk -v t="$(first_slew_at)" '$2 == "rx" && $3 == "50" && $5 == "10" && $1 > t + 8 { print $6 }' "$tmp/trace" | sort -u | tr '\n' ' ')
[ "$(wc -w <<<"$turns")" -eq 1 ] || fail "the azimuth turned both ways ($turns)"
echo "PASS: tracked $(frames | grep -c '^50 03') rate frames, one stop at SIGTERM"
