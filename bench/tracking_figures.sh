#!/bin/bash
# The tracking figures, a benchmark kept out of ./test: one whole ISS pass over Paris
# followed by the real program under a private X server, the real simulator as the hand
# control (alone on the line), both on the system's clock, the element set made to rise
# 30 s from now. Measured on the simulator's --trace "pointing" lines against
# python3-skyfield (bench/tracking_figures.py): RMS, 95th percentile and worst after
# acquisition, in arcminutes.
#   bench/tracking_figures.sh BUILD-DIR LOW HIGH [DELAY-MS] [OUT-DIR] [rotctl]
# e.g. 43 47 (near 45), 68 72 (near 70), 84 86 (near 85); DELAY-MS is the simulator's
# --delay (0: its defaults). OUT-DIR keeps the trace, the samples (CSV) and a plot (PNG).
# rotctl: the pass driven instead as a rotator program drives this mount, `rotctl -m 1401`
# through the program's pty share, a set_pos each second whenever the error exceeds 5
# degrees; measured from its first GOTO to the set.
set -u
build=$(realpath "${1:?usage: tracking_figures.sh BUILD-DIR LOW HIGH [DELAY-MS] [OUT-DIR]}")
low=${2:?} high=${3:?} delay=${4:-0} out=${5:-} mode=${6:-track}
here=$(dirname "$(realpath "$0")")
oracle=$here/tracking_figures.py

made=$(/usr/bin/python3 "$oracle" make 30 "$low" "$high") || { echo "no pass could be made"; exit 1; }
start=($(sed -n 4p <<<"$made"))
highest=$(sed -n 5p <<<"$made")
read -r rise sets <<<"$(sed -n 6p <<<"$made")"
sim_options=(--version 4.10 --lat 48.85 --lon 2.35 --azm "${start[0]}" --alt "${start[1]}")
[ "$delay" -gt 0 ] && sim_options+=(--delay "$delay")
source "$here/../scripts/xsession.sh"

fail() {
    echo "FAIL: $*"
    cat "$tmp/err"
    exit 1
}
ended() { awk '$2 == "rx" && $3 == "50" && $4 == "03" { r = 1 } r && $2 == "rx" && $3 == "54" { e = 1 } END { exit !e }' "$tmp/trace"; }
past_set() { awk -v s="$sets" 'BEGIN { exit !(systime() > s + 15) }'; }

start_session 1024x768
cp "$build/caelidor" "$tmp/caelidor"
printf '[caelidor]\nLatitude=48.85\nLongitude=2.35\nElevation=35\n' >"$tmp/caelidor.ini"
head -n 3 <<<"$made" >"$tmp/satellites.txt"
share_link=$tmp/shared-hand-control
if [ "$mode" = rotctl ]; then
    CAELIDOR_SHARE="pty:$share_link" "$tmp/caelidor" 2>"$tmp/err" &
else
    "$tmp/caelidor" 2>"$tmp/err" &
fi
app=$!
pids+=("$app")
window=$(timeout 10 xdotool search --sync --onlyvisible --name '^Caelidor$' | head -n1)
[ -n "$window" ] || fail "no window came up"
connect_window "$window" || fail "the connect button brought no poll"
name=pass$(printf %.0f "$highest")-delay$delay
csv=$tmp/$name.csv
if [ "$mode" = rotctl ]; then
    name=$name-rotctl
    csv=$tmp/$name.csv
    wait_for 5 grep -q "serving on pty:$share_link" "$tmp/err" || fail "no pty share once connected"
    /usr/bin/python3 "$oracle" rotator "$tmp/satellites.txt" "$share_link" "$(awk -v s="$sets" 'BEGIN { printf "%.0f", s + 5 }')"
    stop "$app"
    result=$(/usr/bin/python3 "$oracle" measure-rotator "$tmp/satellites.txt" "$tmp/trace" "$csv") || fail "$result"
    echo "highest $highest°, --delay $delay, rotctl: $(head -n 1 <<<"$result")"
    echo "figures $highest $delay rotctl $(tail -n 1 <<<"$result")"
    [ -n "$out" ] && { mkdir -p "$out"; cp "$tmp/trace" "$out/$name.trace"; cp "$csv" "$out/"; }
    exit 0
fi
xdotool key --window "$window" ctrl+t
satellites=$(timeout 10 xdotool search --sync --onlyvisible --name '^Satellites$' | head -n1)
[ -n "$satellites" ] || fail "Ctrl+T opened no satellites' window"
xdotool windowfocus --sync "$satellites"
xdotool type --delay 50 iss
xdotool key Return

# A whole pass: some 7 to 10 minutes.
until ended || past_set; do sleep 1; done
stop "$app"
result=$(/usr/bin/python3 "$oracle" measure "$tmp/satellites.txt" "$tmp/trace" "$csv") || fail "$result"
# Polls a second between the first and the last rate frame.
polls=$(awk '$2 == "rx" && $3 == "50" && $4 == "03" { if (!a) a = $1; b = $1 } $2 == "rx" && ($3 == "7A" || $3 == "5A") { t[++n] = $1 }
    END { for (i = 1; i <= n; ++i) k += t[i] >= a && t[i] <= b; printf "%.1f", k / (b - a) }' "$tmp/trace")
echo "highest $highest°, --delay $delay, $polls polls a second: $(head -n 1 <<<"$result")"
echo "figures $highest $delay $(tail -n 1 <<<"$result")"
if [ -n "$out" ]; then
    mkdir -p "$out"
    cp "$tmp/trace" "$out/$name.trace"
    cp "$tmp/satellites.txt" "$out/$name.tle"
    cp "$csv" "$out/"
    /usr/bin/python3 "$oracle" plot "$csv" "$out/$name.png" \
        "Tracking error, ISS pass culminating at $highest°, simulator --delay $delay ms" ||
        echo "no plot (python3-matplotlib: scripts/deps.sh figures)"
fi
