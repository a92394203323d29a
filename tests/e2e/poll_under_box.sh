#!/bin/bash
# The poll under the stall box, with the real program and the simulator: the hand
# control stops taking bytes (the simulator stopped, its line kept full) long enough for
# "Operation failed: 110." to open; then it reads again, and the poll is back on the line
# (the simulator's trace) while the box is still open.
#   poll_under_box.sh BUILD-DIR
set -u
build=${1:?usage: poll_under_box.sh BUILD-DIR}

source "$(dirname "$0")/../support/indi.sh"
require_tools Xvfb xdotool python3
if [ "$(id -u)" != 0 ]; then
    # Caelidor holds its line exclusively (TIOCEXCL), which only root may open besides.
    echo "SKIP: filling the line Caelidor holds needs root"
    exit 77
fi

ulimit -c 0
# The filler's frames ("K" and a byte) are read and never answered: nothing comes back.
sim_options=(--version 4.21 --ignore K)
source "$(dirname "$0")/../../scripts/xsession.sh"
filler=''
trap '[ -n "$filler" ] && kill "$filler" 2>/dev/null; kill -CONT "${pids[1]}" 2>/dev/null; cleanup' EXIT

fail() {
    echo "FAIL: $*"
    echo "--- line (last frames)"; grep ' rx ' "$tmp/trace" | tail -n 10
    echo "--- Caelidor's standard error"; cat "$tmp/err"
    exit 1
}
mark() { wc -l <"$tmp/trace"; }
polls_since() { tail -n +"$1" "$tmp/trace" | grep -c ' rx 5A "Z"' || true; }
windows() { xdotool search --onlyvisible --name '^Caelidor$' 2>/dev/null | wc -l; }
box_open() { [ "$(windows)" -ge 2 ]; }

start_session 1024x768
cp "$build/caelidor" "$tmp/caelidor"
"$tmp/caelidor" 2>"$tmp/err" &
pids+=("$!")
sim=${pids[1]}
window=$(timeout 10 xdotool search --sync --onlyvisible --name '^Caelidor$' | head -n1)
[ -n "$window" ] || fail "no window came up"
connect_window "$window" || fail "the connect button brought no poll"

# --- The hand control stops reading; the line is kept full until the box is up.
kill -STOP "$sim"
python3 -c 'import os, sys, time
fd = os.open(sys.argv[1], os.O_WRONLY | os.O_NOCTTY | os.O_NONBLOCK)
block = b"KK" * 2048
while not os.path.exists(sys.argv[2]):
    try:
        os.write(fd, block)
    except BlockingIOError:
        time.sleep(0.005)' "$tmp/hand-control" "$tmp/stop-filling" &
filler=$!
wait_for 10 box_open || fail "no box while the line took nothing"
touch "$tmp/stop-filling"
wait "$filler"
filler=''

# --- It reads again: the poll is back within a few ticks, the box still open.
m=$(mark)
kill -CONT "$sim"
wait_for 5 eval '[ "$(polls_since "$m")" -ge 3 ]' || fail "no poll on the line while the box was open"
box_open || fail "the box closed by itself"
echo "polls on the line with the box open: $(polls_since "$m")"
[ -n "${SCREENSHOT:-}" ] && import -window root "$SCREENSHOT"
box=$(xdotool search --onlyvisible --name '^Caelidor$' | grep -v -x "$window" | head -n1)
# The press closes the box: its release then finds no window, which xdotool reports.
xdotool key --window "$box" Return 2>/dev/null
wait_for 5 eval '[ "$(windows)" -eq 1 ]' || fail "the box did not close"
echo "PASS"
