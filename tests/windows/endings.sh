#!/bin/bash
# The runaway promise at log-off and shutdown under Wine: `wineboot --end-session` sends
# every window WM_QUERYENDSESSION and WM_ENDSESSION, then ends the processes. While an
# arrow holds a slew, one stop reaches the simulator on COM1 and nothing follows it; the
# settings file is written beside the .exe before the end.
#   endings.sh WINDOWS-BUILD SIMULATOR
set -u
source "$(dirname "$0")/wine.sh"
ulimit -c 0
fail() {
    echo "FAIL: $*"
    echo "--- line (last frames)"; grep ' rx ' "$tmp/trace" | tail -n 20
    echo "--- program's standard error"; cat "$tmp/err" 2>/dev/null
    exit 1
}

app_dir=$tmp/Caelidor
install_app "$app_dir"
start_wine_session
start_exe "$app_dir" caelidor.exe
window=$(find_window Caelidor)
[ -n "$window" ] || fail "no window titled Caelidor came up"
connect_window "$window" || fail "the connect button brought no poll"

m=$(mark)
xdotool keydown Up
wait_for 5 traced_since "$m" '^50 03 11 06 ' || fail "the held arrow sent no slew"
"$loader" wineboot --end-session || fail "wineboot --end-session failed (status $?)"
# Wine ends the program itself after WM_ENDSESSION: any status will do, the line tells.
wait_for 20 eval '! kill -0 "$app" 2>/dev/null' || fail "the program outlived the end of the session"
{ wait "$app"; } 2>/dev/null
xdotool keyup Up
fence || fail "the simulator never read the fence"
ending=$(frames_since "$m" | cut -d' ' -f2- | grep -v -E '^(5A|4B 7E)$' | tr '\n' '|')
echo "session ended mid-slew: $ending"
# The slew, then one stop: the session's end writes it, the window's close after it none.
[[ $ending =~ ^'50 03 11 06 '[0-9A-F]{2}' 00 00 00|54 0'[0-3]'|'$ ]] ||
    fail "the end of the session mid-slew: not the slew then the stop: $ending"
ini=$app_dir/caelidor.ini
[ -f "$ini" ] && grep -q '^COM=1' "$ini" || fail "no caelidor.ini written beside caelidor.exe at the session's end"
echo "PASS: the stop and the settings at the end of the session under Wine"
