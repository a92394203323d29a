#!/bin/bash
# The user guide's way (docs/guide/windows.md) to try the Windows build without a
# telescope, both programs Windows ones under Wine: caelidor-sim.exe --tcp plays the hand
# control on a TCP port, and caelidor.exe --com 1=tcp://127.0.0.1:PORT drives it as COM1.
# The simulator's trace is the line.
#   sim_tcp.sh WINDOWS-BUILD SIMULATOR
# In order: the simulator says the port it listens on; the window "Caelidor" appears; the
# connect button brings "Z" every 500 ms over TCP, each answered; a held arrow sends its
# slew and closing the window then sends the stop.
set -u
source "$(dirname "$0")/wine.sh"
ulimit -c 0
fail() {
    echo "FAIL: $*"
    echo "--- line (last frames)"; grep ' rx ' "$tmp/trace" | tail -n 20
    echo "--- simulator's output"; cat "$tmp/sim.out"
    echo "--- program's standard error"; cat "$tmp/err"
    exit 1
}

app_dir=$tmp/Caelidor
install_app "$app_dir"
start_display
# Port 0: the simulator takes a free one and names it on its first line.
(cd "$app_dir" && exec "$loader" caelidor-sim.exe --tcp 0 --trace) >"$tmp/sim.out" 2>"$tmp/trace" &
pids+=("$!")
wait_for 30 grep -q '^tcp://127\.0\.0\.1:[0-9]*' "$tmp/sim.out" || fail "caelidor-sim.exe --tcp 0 named no port"
address=$(grep -o -m1 '^tcp://127\.0\.0\.1:[0-9]*' "$tmp/sim.out")
echo "caelidor-sim.exe listens on $address"

start_exe "$app_dir" caelidor.exe --com "1=$address"
window=$(find_window Caelidor)
[ -n "$window" ] || fail "no window titled Caelidor came up"
m=$(mark)
connect_window "$window" || fail "the connect button brought no poll over TCP"
wait_for 10 eval '[ "$(count_since "$m" "^5A$")" -ge 5 ]' || fail "no poll every 500 ms over TCP"
answered=$(tail -n +"$m" "$tmp/trace" | grep -c -E ' rx 5A "Z" -> ([0-9A-F]{2} ){9}23 "[0-9A-F]{4},[0-9A-F]{4}#"')
[ "$answered" -ge 5 ] || fail "the polls over TCP went unanswered ($answered answers)"
intervals=$(frames_since "$m" | awk '$2 == "5A" && NF == 2 { if (n++) printf "%.0f\n", ($1 - last) * 1000; last = $1 }')
median=$(sort -n <<<"$intervals" | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}')
echo "poll over TCP: median $median ms over $(wc -l <<<"$intervals") intervals"
close_to "$median" 500 15 || fail "the poll's median interval is $median ms, not 500 +- 15"

# Closing the window mid-slew: the stop reaches the simulator over TCP.
m=$(mark)
xdotool keydown Up
wait_for 5 traced_since "$m" '^50 03 11 06 ' || fail "the held arrow sent no slew"
xdotool key alt+F4
wait "$app"
status=$?
xdotool keyup Up
[ "$status" -eq 0 ] || fail "status $status after closing the window, not 0"
wait_for 5 traced_since "$m" '^54 0[0-3]$' || fail "no stop over TCP after closing the window mid-slew"
closing=$(frames_since "$m" | cut -d' ' -f2- | grep -v -E '^5A$' | tr '\n' '|')
[[ $closing =~ ^'50 03 11 06 '[0-9A-F]{2}' 00 00 00|54 0'[0-3]'|'$ ]] ||
    fail "closing the window mid-slew: not the slew then one stop: $closing"
echo "closed mid-slew: $closing"
echo "PASS: caelidor.exe drives caelidor-sim.exe --tcp as COM1 under Wine"
