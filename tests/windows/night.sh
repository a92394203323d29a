#!/bin/bash
# Night vision in the Windows build as a user meets it: caelidor.exe under Wine on a
# private X server, its settings file saying NightVision=1 (and a COM port with no device,
# for the error box). Screenshots of the window, a tooltip, a menu open, the about box, the
# error box and the save dialog, each checked by tests/support/night_pixels.py: every pixel
# red or black, the brightest red at most 60 % of full, the text standing out.
#   night.sh WINDOWS-BUILD SIMULATOR [SHOTS-DIR]
set -u
source "$(dirname "$0")/wine.sh"
shots=${3:-$win_build/night-shots}
checker=$source_dir/tests/support/night_pixels.py
ulimit -c 0
command -v import >/dev/null || skip "import is not installed (Debian package imagemagick)"

fail() {
    echo "FAIL: $*"
    echo "--- program's standard error"; cat "$tmp/err" 2>/dev/null
    exit 1
}

app_dir=$tmp/Caelidor
install_app "$app_dir"
printf '[caelidor]\r\nNightVision=1\r\nCOM=9\r\n' >"$app_dir/caelidor.ini"
start_display
import -window root "$tmp/screen.png"
# Wine's own font engine draws no text in entry fields: Qt's FreeType one does.
start_exe "$app_dir" caelidor.exe -platform windows:fontengine=freetype
window=$(find_window Caelidor)
[ -n "$window" ] || fail "no window titled Caelidor came up"
eval "$(xdotool getwindowgeometry --shell "$window")"
client_top=$((HEIGHT - 300))

# The screen before a window opens: what the window shows until it is painted, for there
# is no compositor.
remember_screen() { import -window root "$tmp/screen.png"; }
# shot WINDOW NAME: its screenshot checked once it is painted (no longer what the screen
# showed there before) and drawn for the night, tried again meanwhile.
shot() {
    local id=$1 name=$2 WIDTH HEIGHT X Y SCREEN WINDOW
    mkdir -p "$shots"
    eval "$(xdotool getwindowgeometry --shell "$id")"
    convert "$tmp/screen.png" -crop "${WIDTH}x$HEIGHT+$X+$Y" +repage "$tmp/under.png"
    snap() {
        import -window "$id" "$shots/$name.png" 2>/dev/null &&
            ! compare -metric AE "$shots/$name.png" "$tmp/under.png" null: 2>/dev/null &&
            "$checker" "$shots/$name.png" "$name" >/dev/null
    }
    wait_for 10 snap
    "$checker" "$shots/$name.png" "$name" || fail "$name is not drawn for the night: $shots/$name.png"
}
# The program's windows shown now.
shown() { xdotool search --onlyvisible --class caelidor 2>/dev/null | sort; }
# new_window BEFORE [MIN-WIDTH]: a window of the program shown since BEFORE, in $new.
new_window() {
    local id WIDTH HEIGHT X Y SCREEN WINDOW
    for id in $(comm -13 <(echo "$1") <(shown)); do
        eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)"
        [ "${WIDTH:-0}" -ge "${2:-1}" ] && { new=$id; return 0; }
    done
    return 1
}

# open_menu N: the menu bar's Nth menu after "Communication" open, in $new. The first
# title is clicked near its left end, the others reached by keys: no place on the bar
# depends on the font.
open_menu() {
    local n
    before=$(shown)
    xdotool mousemove --window "$window" 12 $((client_top / 2)) click 1
    wait_for 5 new_window "$before" 20 || return 1
    [ "$1" -eq 0 ] && return 0
    remember_screen
    before=$(shown)
    for ((n = 0; n < $1; ++n)); do xdotool key Right; done
    wait_for 5 new_window "$before" 20
}

shot "$window" window

# A tooltip: the pointer resting on the connect button.
remember_screen
before=$(shown)
xdotool mousemove --window "$window" 151 $((client_top + 21))
wait_for 10 new_window "$before" || fail "no tooltip over the connect button"
shot "$new" tooltip
xdotool mousemove --window "$window" 250 $((client_top + 200))

# The about box: Aide > A Propos.
gone() { [ -z "$(comm -13 <(echo "$before") <(shown))" ]; }
open_menu 4 || fail "the menu Aide did not open"
remember_screen
xdotool key Down Return
about=$(find_window 'A Propos' 10)
[ -n "$about" ] || fail "the about box did not open"
shot "$about" about
eval "$(xdotool getwindowgeometry --shell "$about" | sed 's/^/ABOUT_/')"
xdotool mousemove --window "$about" $((ABOUT_WIDTH - 43)) $((ABOUT_HEIGHT - 18)) click 1
wait_for 5 eval '[ -z "$(xdotool search --onlyvisible --name "^A Propos\$" 2>/dev/null)" ]' ||
    fail "the about box's Ok did not close it"

# The error box: connecting to COM9, which has no device.
remember_screen
before=$(shown)
xdotool mousemove --window "$window" 151 $((client_top + 21)) click 1
wait_for 10 new_window "$before" 100 || fail "connecting to a missing port showed no error box"
shot "$new" error-box
xdotool key Return
wait_for 5 gone || fail "the error box stayed open"
xdotool mousemove --window "$window" 250 $((client_top + 200))

# The save dialog: Ctrl+S, Qt's own dialog at night.
remember_screen
before=$(shown)
xdotool key ctrl+s
wait_for 15 new_window "$before" 400 || fail "Ctrl+S opened no save dialog"
shot "$new" save-dialog
xdotool key Escape
wait_for 5 gone || fail "the save dialog stayed open"

# The menu Options, open.
open_menu 1 || fail "the menu Options did not open"
shot "$new" menu

echo "PASS: the window, a tooltip, a menu, the about box, the error box and the save dialog at night under Wine"
