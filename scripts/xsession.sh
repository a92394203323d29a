# Sourced by bench/report.sh and scripts/screenshot.sh: a private X server (Xvfb) with the
# simulator as COM1, and the steps both scripts take on them. Expects $build; sets $tmp.

tmp=$(mktemp -d)
pids=()
# More options for the simulator, set before start_session (e.g. --version 4.21).
[ -v sim_options ] || sim_options=()
stop() { { kill "$1" && wait "$1"; } 2>/dev/null || true; }
cleanup() {
    for p in "${pids[@]}"; do stop "$p"; done
    rm -rf "$tmp"
}
trap cleanup EXIT

source "$(dirname "${BASH_SOURCE[0]}")/waiting.sh"

# start_session WIDTHxHEIGHT: Xvfb, then the simulator as COM1 (tracing every frame to
# $tmp/trace); every other COM is missing, so the machine's own ports take no part.
start_session() {
    # -noreset: as on a desktop, where other clients stay, the server does not start over
    # (some 75 ms) each time the last program on it quits.
    Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp -noreset 3>"$tmp/display" 2>/dev/null &
    pids+=("$!")
    wait_for 10 test -s "$tmp/display"
    DISPLAY=:$(cat "$tmp/display")
    export DISPLAY XDG_RUNTIME_DIR=$tmp/runtime XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    unset QT_QPA_PLATFORM

    "$build/sim/caelidor-sim" "${sim_options[@]}" --link "$tmp/hand-control" --trace >/dev/null 2>"$tmp/trace" &
    pids+=("$!")
    wait_for 10 test -e "$tmp/hand-control"
    for n in $(seq 0 12); do export "CAELIDOR_COM$n=/nonexistent"; done
    export CAELIDOR_COM1=$tmp/hand-control
}

# Requests the simulator has answered so far (another simulator's: its trace file).
requests() { grep -c ' rx ' "${1:-$tmp/trace}" || true; }
answered_at_least() { [ "$(requests "${2:-$tmp/trace}")" -ge "$1" ]; }

# connect_window WINDOW [TRACE]: presses the connect button as a user does (it sits at
# (131,1)-(172,42) of the 330 x 300 client area, under the menu bar) and waits until the
# simulator (the one tracing to TRACE) answers the poll.
connect_window() {
    local WIDTH HEIGHT X Y SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xdotool mousemove --window "$1" 151 $((HEIGHT - 300 + 21)) click 1
    wait_for 10 answered_at_least 2 "${2:-$tmp/trace}"
}
