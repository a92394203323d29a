#!/bin/bash
# The last stop of the Windows build under Wine: however caelidor.exe ends while an arrow
# key holds a slew, the hand control sees the slew frame, then exactly one stop, then
# nothing. The real .exe under Wine on a private X server, COM1 mapped in Wine's registry
# to the pseudo-terminal of the real (Linux) simulator, whose trace is the line's bytes.
#   wine_endings.sh WAY SIM ENDER PROGRAM.exe PREFIX RUNNER...
# WAY: close (Alt+F4 on the window: an ordinary close, settings written), idle-close
# (nothing moving: no stop at all), abort (a thread of the program calls abort()),
# exception (a thread of the program faults, nothing handles it), end-session (Wine ends
# the session: WM_QUERYENDSESSION, WM_ENDSESSION, then it ends the programs).
# SIM: the simulator built for this machine; ENDER: windows-ending.exe.
set -u
way=${1:?usage: wine_endings.sh WAY SIM ENDER PROGRAM.exe PREFIX RUNNER...}
sim=$2 ender=$3 program=$4 prefix=$5
shift 5
runner=("$@")
loader=${CAELIDOR_WINE64:-/usr/lib/wine/wine64}
[ -x "$loader" ] || { echo "SKIP: $loader not found (Debian's wine64 package)"; exit 77; }
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (Debian packages xvfb and xdotool)"; exit 77; }
done
source "$(dirname "$0")/../../scripts/waiting.sh"

tmp=$(mktemp -d)
pids=()
export WINEPREFIX=$prefix WINEDEBUG=${WINEDEBUG:--all}
# A real window on the X server, not the offscreen platform of the other tests.
unset QT_QPA_PLATFORM
wineserver=${loader%/*}/wineserver
reg() { "${runner[@]}" reg "$@" >/dev/null 2>&1; }
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    reg delete 'HKLM\Software\Wine\Ports' /v COM1 /f
    "$wineserver" -w
    rm -rf "$tmp"
}
trap cleanup EXIT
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
requests() { grep -c ' rx ' "$tmp/trace" || true; }
answered_at_least() { [ "$(requests)" -ge "$1" ]; }

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$tmp/display" 2>/dev/null &
pids+=("$!")
wait_for 10 test -s "$tmp/display" || fail "no X server"
export DISPLAY=:$(cat "$tmp/display")
"$sim" --link "$tmp/hand-control" --trace >/dev/null 2>"$tmp/trace" &
pids+=("$!")
wait_for 10 test -e "$tmp/hand-control" || fail "no simulator"

# COM1 is the simulator's terminal; Wine makes the device when its server starts again.
reg add 'HKLM\Software\Wine\Ports' /v COM1 /d "$(readlink -f "$tmp/hand-control")" /f
# A crash ends the program, as Windows ends it once its report is dismissed: Wine's
# debugger writes its report to standard error instead of opening a dialog that waits.
reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f
"$wineserver" -w
# A copy in a folder of its own: its settings file is written beside it.
mkdir "$tmp/app"
cp "$program" "$tmp/app/caelidor.exe"
"${runner[@]}" "$tmp/app/caelidor.exe" 2>"$tmp/err" &
app=$!
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Caelidor$' | head -n1)
[ -n "$window" ] || fail "no window came up"
# The connect button sits at (131,1)-(172,42) of the 330 x 300 client area.
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove --window "$window" 151 $((HEIGHT - 300 + 21)) click 1
wait_for 20 answered_at_least 2 || fail "the connect button brought no poll"

if [ "$way" != idle-close ]; then
    # Wine takes keys from the X server's own input (XTEST), at the focused window.
    xdotool windowfocus --sync "$window"
    xdotool keydown Up
    wait_for 10 has_slew || fail "the held arrow sent no slew"
fi
answered=$(requests)
wait_for 10 answered_at_least $((answered + 1)) || fail "the poll stopped"

case $way in
end-session) "${runner[@]}" wineboot --end-session ;;
close | idle-close) xdotool windowfocus --sync "$window" key alt+F4 ;;
abort | exception) "${runner[@]}" "$ender" "$way" caelidor.exe || fail "could not reach the program" ;;
*) echo "unknown way $way"; exit 2 ;;
esac
ended() { ! kill -0 "$app" 2>/dev/null; }
wait_for 30 ended || fail "the program did not end"
wait "$app"
status=$?
xdotool keyup Up
# A fence: an echo frame of our own, written to the line after the program has ended. Once
# the simulator has read it, it has read everything the program wrote before.
printf 'K~' >"$tmp/hand-control"
fenced() { grep -q ' rx 4B 7E ' "$tmp/trace"; }
wait_for 10 fenced || fail "the simulator never read the fence"

case $way in
close)
    [ "$status" -eq 0 ] || fail "status $status, not 0"
    grep -qi '^Top=' "$tmp/app/caelidor.ini" 2>/dev/null || fail "no settings file written beside the .exe"
    [ "$(frames | tr '\n' '|')" = "56|4A|50 03 11 06 0F 00 00 00|54 01|" ] || fail "not one slew then one stop"
    ;;
idle-close)
    [ "$status" -eq 0 ] || fail "status $status, not 0"
    [ "$(frames | tr '\n' '|')" = "56|4A|" ] || fail "a close with nothing moving wrote a frame"
    ;;
end-session)
    # Wine ends the program itself once the session's messages are answered.
    [ "$(frames | tr '\n' '|')" = "56|4A|50 03 11 06 0F 00 00 00|54 01|" ] || fail "not one slew then one stop"
    ;;
abort | exception)
    [ "$status" -ne 0 ] || fail "status 0 for an abnormal end"
    [ "$(frames | tr '\n' '|')" = "56|4A|50 03 11 06 0F 00 00 00|54 01|" ] || fail "not one slew then one stop"
    ;;
esac
echo "PASS ($way): status $status, frames: $(frames | tr '\n' '|')"
