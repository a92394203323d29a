#!/bin/bash
# The Windows build of Caelidor as a user meets it: caelidor.exe from a folder laid out as
# the downloads are, under Wine on a private X server, with the Linux simulator on a
# pseudo-terminal that Wine maps as COM1. The simulator's trace is the line.
#   window.sh WINDOWS-BUILD SIMULATOR [SHOTS-DIR]
# In order: the window "Caelidor" appears; the about box opens and the version it shows is
# the executable's VERSIONINFO; the connect button brings "Z" every 500 ms and the readout
# follows the mount; a held arrow sends its slew, the release the stop; a GOTO typed in
# the equatorial fields goes out whole and the readout reaches it; a tracking mode from
# the menu; the journal saved through the save dialog with CRLF and CP-1252; closing the
# window while an arrow is held sends the stop, and writes caelidor.ini beside the .exe.
# Screenshots of the window and of the about box go to SHOTS-DIR when given.
set -u
source "$(dirname "$0")/wine.sh"
shots=${3:-}
ulimit -c 0
sim_options=(--track 2 --goto-speed 20)

fail() {
    echo "FAIL: $*"
    echo "--- line (last frames)"; grep ' rx ' "$tmp/trace" | tail -n 30
    echo "--- program's standard error"; cat "$tmp/err" 2>/dev/null
    [ -n "${DISPLAY:-}" ] && import -window root "$tmp/fail.png" 2>/dev/null &&
        cp "$tmp/fail.png" "$win_build/windows-window-fail.png" &&
        echo "--- screen: $win_build/windows-window-fail.png"
    exit 1
}
shot() { [ -n "$shots" ] && command -v import >/dev/null && mkdir -p "$shots" &&
    import -window "$1" "$shots/$2" && echo "screenshot: $shots/$2"; }

app_dir=$tmp/Caelidor
install_app "$app_dir"
exe=$app_dir/caelidor.exe
[ -f "$exe" ] || fail "no caelidor.exe installed"
version=$(sed -n 's/^project(Caelidor VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")

# --- The version block as Windows keeps it: a VERSIONINFO resource holding the version.
utf16() { printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE | od -An -tx1 | tr -d ' \n'; }
hex=$(od -An -tx1 -v "$exe" | tr -d ' \n')
[[ $hex == *"$(utf16 VS_VERSION_INFO)"* ]] || fail "caelidor.exe has no VERSIONINFO resource"
[[ $hex == *"$(utf16 "$version.0")"* ]] || fail "caelidor.exe's VERSIONINFO does not hold $version.0"

start_wine_session
start_exe "$app_dir" caelidor.exe
window=$(find_window Caelidor)
[ -n "$window" ] || fail "no window titled Caelidor came up"
echo "window $window up"
eval "$(xdotool getwindowgeometry --shell "$window")"
client_top=$((HEIGHT - 300))

# Without a window manager Wine gives the keyboard to the window it activates and to an
# open menu, never to a window xdotool names: menus open with a click on their title
# (the middles of the menu bar's captions, in the window's font: Arial's widths, as on
# Linux), then go by keys; a dialog's button is clicked.
menu_y=$((client_top / 2))
open_menu() { # open_menu X: the menu whose title is at X; it is shown when this returns
    local before
    before=$(xdotool search --onlyvisible --name '.' 2>/dev/null | wc -l)
    xdotool mousemove --window "$window" "$1" "$menu_y" click 1
    wait_for 5 eval '[ "$(xdotool search --onlyvisible --name "." 2>/dev/null | wc -l)" -gt "$before" ]'
}
options_menu=117 events_menu=183 help_menu=272

# --- The about box: "Aide" > "A Propos", then its "Ok" (at the foot, right) closes it.
open_menu $help_menu || fail "the menu Aide did not open"
xdotool key Down Return
about=$(find_window 'A Propos' 10)
[ -n "$about" ] || fail "the about box did not open from Aide > A Propos"
shot "$about" about.png
eval "$(xdotool getwindowgeometry --shell "$about" | sed 's/^/ABOUT_/')"
xdotool mousemove --window "$about" $((ABOUT_WIDTH - 43)) $((ABOUT_HEIGHT - 18)) click 1
wait_for 5 eval '[ -z "$(xdotool search --onlyvisible --name "^A Propos\$" 2>/dev/null)" ]' ||
    fail "the about box's Ok did not close it"

# --- Activer: the connect button, then a "Z" every 500 ms.
m=$(mark)
xdotool mousemove --window "$window" 151 $((client_top + 21)) click 1
wait_for 10 eval '[ "$(count_since "$m" "^5A$")" -ge 9 ]' || fail "the connect button brought no poll every 500 ms"
intervals=$(frames_since "$m" | awk '$2 == "5A" && NF == 2 { if (n++) printf "%.0f\n", ($1 - last) * 1000; last = $1 }')
median=$(sort -n <<<"$intervals" | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}')
echo "poll under Wine: median $median ms over $(wc -l <<<"$intervals") intervals"
close_to "$median" 500 15 || fail "the poll's median interval is $median ms, not 500 +- 15"
shot "$window" window.png

# --- A held arrow: the variable-rate slew up on the altitude motor, the release the stop.
m=$(mark)
xdotool keydown Up
wait_for 5 traced_since "$m" '^50 03 11 06 ' || fail "the held arrow sent no slew"
xdotool keyup Up
wait_for 5 traced_since "$m" '^54 ' || fail "the released arrow sent no stop"
stopped=$(mark)
wait_for 5 eval '[ "$(count_since "$stopped" "^5A$")" -ge 2 ]' || fail "the poll stopped after the slew"
arrow=$(frames_since "$m" | cut -d' ' -f2- | grep -v '^5A$' | tr '\n' '|')
[[ $arrow =~ ^'50 03 11 06 '[0-9A-F]{2}' 00 00 00|54 0'[0-3]'|'$ ]] ||
    fail "not one slew then one stop: $arrow"
echo "arrow: $arrow"

# --- GOTO in the equatorial panel ("AD / Dec" at (66,1)-(130,42) of the panel at (0,50)).
m=$(mark)
xdotool mousemove --window "$window" 98 $((client_top + 71)) click 1
wait_for 5 eval '[ "$(count_since "$m" "^45$")" -ge 2 ]' || fail "no equatorial poll (E) after AD / Dec"
# Fields at (1,1) of the panel at (0,100): hours at x 51, degrees at 45, then 75 and 102,
# rows at y 5 and 23. Each typed over.
type_field() {
    xdotool mousemove --window "$window" "$1" $((client_top + $2)) click 1
    xdotool key BackSpace BackSpace BackSpace Delete Delete Delete
    xdotool type "$3"
}
m=$(mark)
type_field 60 112 11
type_field 84 112 00
type_field 111 112 00
type_field 56 130 025
type_field 84 130 00
type_field 111 130 00
xdotool key Return
# 11 h and 25 deg in 65535ths of a turn, cut: 7554 and 11C7.
wait_for 5 traced_since "$m" '^52 37 35 35 34 2C 31 31 43 37$' || fail "no GOTO frame R7554,11C7"
# The readout follows: the simulator's answers to the poll reach the target.
arrived() {
    local reply
    reply=$(last_reply 45)
    close_to $((16#${reply:0:4})) $((16#7554)) 2 && close_to $((16#${reply:5:4})) $((16#11C7)) 2
}
wait_for 20 arrived || fail "the mount did not reach the GOTO's target"
answered=$(mark)
wait_for 5 eval '[ "$(count_since "$answered" "^45$")" -ge 2 ]' || fail "the poll stopped after the GOTO"

# --- The journal: Ctrl+A notes the readout, Ctrl+S saves it through the save dialog:
# under Wine its own file dialog, a window of the program without an X name, whose "File
# name" field has the keyboard.
xdotool key ctrl+a
journal_file=$tmp/night
shown_before=$(xdotool search --onlyvisible --class caelidor 2>/dev/null | sort)
xdotool key ctrl+s
dialog=
find_dialog() {
    local id WIDTH HEIGHT X Y SCREEN WINDOW
    for id in $(comm -13 <(echo "$shown_before") <(xdotool search --onlyvisible --class caelidor 2>/dev/null | sort)); do
        eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)"
        # Not a tooltip: a dialog wider than the main window.
        [ "${WIDTH:-0}" -gt 400 ] && { dialog=$id; return 0; }
    done
    return 1
}
wait_for 15 find_dialog || fail "Ctrl+S opened no save dialog"
xdotool type "$(winpath "$journal_file")"
xdotool key Return
wait_for 10 test -s "$journal_file.txt" || fail "the journal was not saved as $journal_file.txt"
grep -q $'\r$' "$journal_file.txt" || fail "the saved journal has no CRLF line ends"
bare_lf=$(python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); print(d.replace(b"\r\n", b"").count(b"\n"))' "$journal_file.txt")
[ "$bare_lf" -eq 0 ] || fail "the saved journal has $bare_lf line ends without CR"
entry=$(iconv -f WINDOWS-1252 -t UTF-8 "$journal_file.txt" | tr -d '\r')
echo "saved journal:"; echo "$entry"
# 7554 is 10h 59m 58s; 11C7 is 24.9994 deg, + 024° 59' 57" (cut, never rounded up).
grep -q -x 'AD : 10h 59m 5[89]s ' <<<"$entry" && grep -q -x "Dec : + 024° 59' 5[78]\"" <<<"$entry" ||
    fail "the journal does not hold the readout at the GOTO's target"

# --- A tracking mode from the menu: Options > Track mode > AQ North sends "T" 2.
m=$(mark)
open_menu $options_menu || fail "the menu Options did not open"
xdotool key Down Down Down Right Down Down Return
wait_for 5 traced_since "$m" '^54 02$' || fail "Track mode > AQ North sent no T 2"

# --- Closing the window while an arrow holds a slew: the slew, one stop, status 0, and
# the settings file beside the .exe.
m=$(mark)
xdotool keydown Up
wait_for 5 traced_since "$m" '^50 03 11 06 ' || fail "the held arrow sent no slew"
xdotool key alt+F4
wait "$app"
status=$?
xdotool keyup Up
fence || fail "the simulator never read the fence"
closing=$(frames_since "$m" | cut -d' ' -f2- | grep -v -E '^(5A|45|4B 7E)$' | tr '\n' '|')
[ "$status" -eq 0 ] || fail "status $status after closing the window, not 0"
[[ $closing =~ ^'50 03 11 06 '[0-9A-F]{2}' 00 00 00|54 02|'$ ]] ||
    fail "closing the window mid-slew: not the slew then one stop: $closing"
echo "closed mid-slew: $closing"
ini=$app_dir/caelidor.ini
[ -f "$ini" ] || fail "no caelidor.ini beside caelidor.exe"
grep -q -i '^\[caelidor\]' "$ini" && grep -q '^Top=' "$ini" && grep -q '^COM=1' "$ini" ||
    fail "caelidor.ini does not hold the window's settings: $(cat "$ini")"
echo "PASS: the window, about box, poll, arrow, GOTO, journal, tracking mode and close under Wine"
