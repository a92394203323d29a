#!/usr/bin/env bash
# Regenerates docs/caelidor.png, the README's picture of the window: Caelidor on a private X
# server (Xvfb), connected to the simulator and showing its position.
# Usage: scripts/screenshot.sh [build-dir]   (default build; needs xvfb, xdotool and
# imagemagick: scripts/deps.sh figures)
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
out=docs/caelidor.png
cmake --build "$build" --target caelidor caelidor-sim >/dev/null

tmp=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do { kill "$p" && wait "$p"; } 2>/dev/null || true; done
    rm -rf "$tmp"
}
trap cleanup EXIT
wait_for() {
    local tries=$(($1 * 20))
    shift
    until "$@"; do
        ((tries-- > 0)) || { echo "timed out waiting for: $*" >&2; return 1; }
        sleep 0.05
    done
}

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$tmp/display" 2>/dev/null &
pids+=("$!")
wait_for 10 test -s "$tmp/display"
DISPLAY=:$(cat "$tmp/display")
export DISPLAY XDG_RUNTIME_DIR=$tmp/runtime XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM

"$build/sim/caelidor-sim" --link "$tmp/hand-control" --trace >/dev/null 2>"$tmp/trace" &
pids+=("$!")
wait_for 10 test -e "$tmp/hand-control"
for n in $(seq 0 12); do export "CAELIDOR_COM$n=/nonexistent"; done
export CAELIDOR_COM1=$tmp/hand-control

"$build/caelidor" 2>/dev/null &
pids+=("$!")
window=$(timeout 10 xdotool search --sync --onlyvisible --name '^Caelidor$' | head -n1)
eval "$(xdotool getwindowgeometry --shell "$window")"
# The connect button sits at (131,1)-(172,42) of the 330 x 300 client area.
xdotool mousemove --window "$window" 151 $((HEIGHT - 300 + 21)) click 1
answered() { [ "$(grep -c ' rx ' "$tmp/trace" || true)" -ge 3 ]; }
wait_for 10 answered
# The pointer off the window, and one poll period for the last reply to be drawn.
xdotool mousemove 1000 700
sleep 0.6
mkdir -p docs
import -window "$window" -strip -define png:compression-level=9 "$out"
echo "wrote $out ($(stat -c %s "$out") bytes)"
