#!/bin/bash
# Hamlib's rotator program (rotctl, Debian's libhamlib-utils) drives the hand control as
# its NexStar rotator (model 1401) through the real Caelidor's pty share, while Caelidor
# stays connected to the simulator (hand control 4.21) under a private X server and keeps
# polling. It reads the position the simulator gives, sends a GOTO to azimuth 120 and
# altitude 30 degrees, and reads the mount there once it has arrived.
#   share_hamlib.sh BUILD-DIR
set -u
build=${1:?usage: share_hamlib.sh BUILD-DIR}

source "$(dirname "$0")/../support/indi.sh"
if ! command -v rotctl >/dev/null; then
    echo "SKIP: rotctl is not installed (Debian package libhamlib-utils)"
    exit 77
fi
require_tools Xvfb xdotool python3

ulimit -c 0
sim_options=(--version 4.21 --goto-speed 20)
source "$(dirname "$0")/../../scripts/xsession.sh"

fail() {
    echo "FAIL: $*"
    echo "--- line (last frames)"; grep ' rx ' "$tmp/trace" | tail -n 20
    echo "--- Caelidor's standard error"; cat "$tmp/err"
    echo "--- rotctl"; cat "$tmp/rotctl" 2>/dev/null
    exit 1
}

mark() { wc -l <"$tmp/trace"; }
frames_since() { tail -n +"${1:-1}" "$tmp/trace" | sed -n 's/^ *\([0-9.]*\) rx \(.*\) "[^"]*" ->.*/\1 \2/p'; }
traced_since() { frames_since "$1" | cut -d' ' -f2- | grep -q -E -- "$2"; }
count_since() { frames_since "$1" | cut -d' ' -f2- | grep -c -E -- "$2"; }
# The simulator's last answer to "Z", as azimuth and altitude in degrees (65536 to the turn).
sim_azalt() {
    local reply
    reply=$(grep -- ' rx 5A ' "$tmp/trace" | tail -n 1 | sed 's/.*"\([^"]*\)"$/\1/')
    awk -v a=$((16#${reply:0:4})) -v e=$((16#${reply:5:4})) 'BEGIN {
        e = e / 65536 * 360; if (e > 180) e -= 360
        printf "%.2f %.2f\n", a / 65536 * 360, e }'
}
close() { awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= t) }'; }
# rotctl COMMAND...: one run of Hamlib's rotator program on the share's link.
rot() { timeout 20 rotctl -m 1401 -r "$share_link" "$@" 2>>"$tmp/rotctl"; }

share_link=$tmp/shared-hand-control
start_session 1024x768
cp "$build/caelidor" "$tmp/caelidor"
CAELIDOR_SHARE="pty:$share_link" "$tmp/caelidor" 2>"$tmp/err" &
pids+=("$!")
window=$(timeout 10 xdotool search --sync --onlyvisible --name '^Caelidor$' | head -n1)
[ -n "$window" ] || fail "no window came up"
connect_window "$window" || fail "the connect button brought no poll"
wait_for 5 grep -q "serving on pty:$share_link" "$tmp/err" || fail "no pty share once connected"

# --- The position, as the simulator gives it.
m=$(mark)
read -r az el <<<"$(rot p | tr '\n' ' ')" || fail "rotctl could not read the position"
read -r saz sel <<<"$(sim_azalt)"
echo "rotctl reads azimuth $az altitude $el; the simulator said $saz $sel"
# One 16-bit step is 0.0055 degree; the mount holds still before the GOTO.
close "$az" "$saz" 0.01 && close "$el" "$sel" 0.01 || fail "rotctl's position differs from the simulator's"

# --- Its GOTO: 120 and 30 degrees are 5555 and 1555 in 65536ths of a turn (cut).
m=$(mark)
rot P 120 30 || fail "rotctl's GOTO failed"
wait_for 5 traced_since "$m" '^42 35 35 35 35 2C 31 35 35 35$' ||
    fail "no GOTO frame B5555,1555 for azimuth 120 altitude 30"
arrived() {
    read -r az el <<<"$(rot p | tr '\n' ' ')" && close "$az" 120 0.01 && close "$el" 30 0.01
}
wait_for 30 arrived || fail "rotctl does not read the mount at 120 30 (last: $az $el)"
echo "rotctl reads the mount at azimuth $az altitude $el after its GOTO"

# Caelidor's poll went on meanwhile, and nothing was refused.
wait_for 5 eval '[ "$(count_since "$m" "^5A$")" -ge 4 ]' || fail "Caelidor's poll stopped"
! grep -E -q "let go|not sent|refused" "$tmp/err" || fail "Caelidor refused a frame of rotctl's"
echo "PASS"
