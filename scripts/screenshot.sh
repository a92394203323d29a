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

source scripts/xsession.sh
start_session 1024x768

"$build/caelidor" 2>/dev/null &
pids+=("$!")
window=$(timeout 10 xdotool search --sync --onlyvisible --name '^Caelidor$' | head -n1)
connect_window "$window"
wait_for 10 answered_at_least 3
# The pointer off the window; the next request answered means the reply before it was drawn.
xdotool mousemove 1000 700
wait_for 10 answered_at_least $(($(requests) + 1))
mkdir -p docs
import -window "$window" -strip -define png:compression-level=9 "$out"
echo "wrote $out ($(stat -c %s "$out") bytes)"
