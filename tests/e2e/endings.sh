#!/bin/bash
# However the program ends while an arrow key holds a slew, the hand control sees the
# slew frame, then exactly one stop, then nothing. The real program under a private X
# server, the real simulator as the hand control, its trace as the bytes on the line.
#   endings.sh BUILD-DIR WAY
# WAY: TERM, HUP, INT (an ordinary close: status 0, settings written), idle-TERM (nothing
# moving: no stop at all), display-lost (the X server ends), SEGV, ABRT (a last stop).
set -u
build=${1:?usage: endings.sh BUILD-DIR WAY}
way=${2:?usage: endings.sh BUILD-DIR WAY}

for tool in Xvfb xdotool; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed (Debian packages xvfb and xdotool)"
        exit 77
    fi
done

# A fatal end must not leave a core file in the build tree.
ulimit -c 0
source "$(dirname "$0")/../../scripts/xsession.sh"

fail() {
    echo "FAIL ($way): $*"
    echo "--- frames on the line"; frames
    echo "--- program's standard error"; cat "$tmp/err"
    exit 1
}

# Frames the simulator took from the line, polls and the test's fence left out, one per
# line as hex. The first are the version and, without a site, the alignment asked once at
# connecting ("V" 56, "J" 4A).
frames() { sed -n 's/^ *[0-9.]* rx \(.*\) "[^"]*" ->.*/\1/p' "$tmp/trace" | grep -v -e '^5A$' -e '^4B 7E$'; }
has_slew() { frames | grep -q '^50 03 11 06'; }

start_session 1024x768
# A copy of the program in a folder of its own: its settings file is written beside it.
cp "$build/caelidor" "$tmp/caelidor"
"$tmp/caelidor" 2>"$tmp/err" &
app=$!
pids+=("$app")
window=$(timeout 10 xdotool search --sync --onlyvisible --name '^Caelidor$' | head -n1)
[ -n "$window" ] || fail "no window came up"
connect_window "$window" || fail "the connect button brought no poll"

if [ "$way" != idle-TERM ]; then
    xdotool keydown --window "$window" Up
    wait_for 5 has_slew || fail "the held arrow sent no slew"
fi
# A poll answered after the slew: whatever follows came after the program saw it.
answered=$(requests)
wait_for 5 answered_at_least $((answered + 1)) || fail "the poll stopped"

case $way in
TERM | HUP | INT | idle-TERM) kill -"${way#idle-}" "$app" ;;
SEGV | ABRT) kill -"$way" "$app" ;;
display-lost) stop "${pids[0]}" ;;
*) echo "unknown way $way"; exit 2 ;;
esac
wait "$app"
status=$?
# A fence: an echo frame of our own, written to the line after the program has ended. Once
# the simulator has read it, it has read everything the program wrote before.
printf 'K~' >"$tmp/hand-control"
fenced() { grep -q ' rx 4B 7E ' "$tmp/trace"; }
wait_for 5 fenced || fail "the simulator never read the fence"

case $way in
TERM | HUP | INT)
    [ "$status" -eq 0 ] || fail "status $status, not 0"
    grep -qi '^Top=' "$tmp/caelidor.ini" 2>/dev/null || fail "no settings file written"
    [ "$(frames | tr '\n' '|')" = "56|4A|50 03 11 06 0F 00 00 00|54 01|" ] || fail "not one slew then one stop"
    ;;
idle-TERM)
    [ "$status" -eq 0 ] || fail "status $status, not 0"
    [ "$(frames | tr '\n' '|')" = "56|4A|" ] || fail "a close with nothing moving wrote a frame"
    ;;
SEGV | ABRT | display-lost)
    [ "$status" -ne 0 ] || fail "status 0 for an abnormal end"
    [ "$(frames | tr '\n' '|')" = "56|4A|50 03 11 06 0F 00 00 00|54 01|" ] || fail "not one slew then one stop"
    ;;
esac
echo "PASS ($way): status $status, frames: $(frames | tr '\n' '|')"
