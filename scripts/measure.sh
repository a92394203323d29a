#!/usr/bin/env bash
# Measures the program's figures on a private X server (Xvfb), as a user would run it:
#   (a) CPU while connected to the simulator and polling, over 20 s;
#   (b) start-up to first paint and resident memory, against a bare Qt window with the
#       same menus (bench/bare_window), both timed by the same plugin (bench/first_paint_probe).
# Usage: scripts/measure.sh [build-dir]   (default build; needs xvfb and xdotool)
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
cmake --build "$build" --target caelidor caelidor-sim bare_window first_paint_probe >/dev/null

tmp=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do stop "$p"; done
    rm -rf "$tmp"
}
trap cleanup EXIT

# wait_for SECONDS COMMAND...: retries the command every 50 ms until it succeeds.
wait_for() {
    local tries=$(($1 * 20))
    shift
    until "$@"; do
        ((tries-- > 0)) || { echo "timed out waiting for: $*" >&2; return 1; }
        sleep 0.05
    done
}
cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{print $12 + $13}'; } # utime + stime
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
stop() { { kill "$1" && wait "$1"; } 2>/dev/null || true; }

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$tmp/display" 2>/dev/null &
pids+=("$!")
wait_for 10 test -s "$tmp/display"
DISPLAY=:$(cat "$tmp/display")
export DISPLAY
export XDG_RUNTIME_DIR=$tmp/xdg
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM

# The simulator is COM1; every other COM is missing, so the machine's own ports take no part.
"$build/sim/caelidor-sim" --link "$tmp/hand-control" --trace >/dev/null 2>"$tmp/trace" &
pids+=("$!")
wait_for 10 test -e "$tmp/hand-control"
for n in $(seq 0 12); do export "CAELIDOR_COM$n=/nonexistent"; done
export CAELIDOR_COM1=$tmp/hand-control
requests() { grep -c ' rx ' "$tmp/trace" || true; }
polling() { [ "$(requests)" -ge 2 ]; }

# (a) Press the connect button as a user does: it sits at (131,1)-(172,42) of the 330 x 300
# client area, which lies under the menu bar.
"$build/caelidor" 2>"$tmp/caelidor.err" &
app=$!
pids+=("$app")
window=$(timeout 10 xdotool search --sync --onlyvisible --name '^Caelidor$' | head -n1)
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove --window "$window" 151 $((HEIGHT - 300 + 21)) click 1
wait_for 5 polling
sleep 2 # let start-up and connection settle before counting
before=$(cpu_ticks "$app") polls=$(requests)
sleep 20
after=$(cpu_ticks "$app") polls=$(($(requests) - polls))
stop "$app"
awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v n="$polls" 'BEGIN {
    printf "idle CPU, connected and polling: %.2f %% of one core over 20 s (%d requests answered; target < 1 %%)\n",
        100 * t / hz / 20, n }'

# (b) Each program alternately: one warm-up run, then nine measured ones. Memory is read
# one second after the first paint.
run_once() {
    local name=$1 program=$2 title=$3
    FIRST_PAINT_T0=$EPOCHREALTIME QT_PLUGIN_PATH=$build/bench/plugins QT_QPA_GENERIC_PLUGINS=firstpaint \
        "$program" 2>"$tmp/run.err" &
    local pid=$!
    wait_for 10 grep -q "^first paint: [0-9.]* ms ($title)$" "$tmp/run.err" || { stop "$pid"; return 1; }
    sleep 1
    local rss
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
    stop "$pid"
    sed -n 's/^first paint: \([0-9.]*\) ms .*/\1/p' "$tmp/run.err" >>"$tmp/$name.paint"
    echo "$rss" >>"$tmp/$name.rss"
}
for round in $(seq 0 9); do
    run_once caelidor "$build/caelidor" Caelidor
    run_once bare "$build/bench/bare_window" "Bare window"
    if [ "$round" -eq 0 ]; then rm -f "$tmp"/*.paint "$tmp"/*.rss; fi
done
for figure in paint rss; do
    c=$(median <"$tmp/caelidor.$figure") b=$(median <"$tmp/bare.$figure")
    awk -v c="$c" -v b="$b" -v f="$figure" 'BEGIN {
        if (f == "paint") printf "start-up to first paint: Caelidor %.1f ms, bare window %.1f ms", c, b
        else printf "resident memory (VmRSS): Caelidor %.1f MiB, bare window %.1f MiB", c / 1024, b / 1024
        printf ", ratio %.2f (target <= 1.30; medians of 9)\n", c / b }'
done
