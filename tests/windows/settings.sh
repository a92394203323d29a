#!/bin/bash
# The settings file of the Windows build where its folder cannot be written (Program
# Files for a user), under Wine: with no caelidor.ini beside caelidor.exe the settings
# go to %LOCALAPPDATA%\Caelidor\caelidor.ini and are read back from there; a caelidor.ini
# beside it is read and left as it is. The folder is made immutable (chattr +i), which
# binds root as well (a file in it can still be written: the file beside is made so too).
#   settings.sh WINDOWS-BUILD SIMULATOR
set -u
source "$(dirname "$0")/wine.sh"
ulimit -c 0
fail() {
    echo "FAIL: $*"
    echo "--- program's standard error"; cat "$tmp/err" 2>/dev/null
    exit 1
}
command -v chattr >/dev/null || skip "chattr is not installed (Debian package e2fsprogs)"

app_dir=$tmp/Caelidor
install_app "$app_dir"
chattr +i "$app_dir" 2>/dev/null || skip "cannot make a folder read-only here (chattr +i needs root on ext4)"
trap 'chattr -i "$app_dir" "$app_dir/caelidor.ini" 2>/dev/null; cleanup' EXIT
touch "$app_dir/probe" 2>/dev/null && fail "the immutable folder can still be written"
start_display

local_ini=$(echo "$WINEPREFIX"/drive_c/users/*/AppData/Local)/Caelidor/caelidor.ini
rm -rf "$(dirname "$local_ini")"

# session: the program started and closed; its window's place on the screen in $place.
session() {
    start_exe "$app_dir" caelidor.exe
    local window WIDTH HEIGHT X Y SCREEN WINDOW
    window=$(find_window Caelidor)
    [ -n "$window" ] || fail "no window titled Caelidor came up"
    eval "$(xdotool getwindowgeometry --shell "$window")"
    place="$X $Y"
    xdotool key alt+F4
    wait "$app" || fail "status $? after closing the window"
}

# --- No file beside: written to the user's folder, and read back from there.
session
[ -e "$app_dir/caelidor.ini" ] && fail "caelidor.ini written into the read-only folder"
[ -f "$local_ini" ] || fail "no settings in %LOCALAPPDATA%\\Caelidor\\caelidor.ini ($(find "$WINEPREFIX/drive_c/users" -iname 'caelidor*'))"
grep -q -x $'Top=200\r\\?' "$local_ini" && grep -q -x $'Left=200\r\\?' "$local_ini" ||
    fail "the first session did not store the default place 200, 200: $(cat "$local_ini")"
read -r x0 y0 <<<"$place"
echo "first session: settings in $local_ini, window at $place"
sed -i -e 's/^Top=200/Top=260/' -e 's/^Left=200/Left=310/' "$local_ini"
session
read -r x1 y1 <<<"$place"
[ "$x1" -eq $((x0 + 110)) ] && [ "$y1" -eq $((y0 + 60)) ] ||
    fail "the stored place Left=310, Top=260 was not read back: window at $place, first at $x0 $y0"
echo "second session: window at $place, read from %LOCALAPPDATA%"

# --- A file beside that cannot be written either (as an installer leaves it for a user):
# read, and left as it is.
rm -rf "$(dirname "$local_ini")"
chattr -i "$app_dir"
printf '[caelidor]\r\nTop=230\r\nLeft=280\r\nCOM=1\r\n' >"$app_dir/caelidor.ini"
before=$(sha256sum <"$app_dir/caelidor.ini")
chattr +i "$app_dir" "$app_dir/caelidor.ini"
session
read -r x2 y2 <<<"$place"
[ "$x2" -eq $((x0 + 80)) ] && [ "$y2" -eq $((y0 + 30)) ] ||
    fail "caelidor.ini beside the .exe was not read: window at $place"
[ "$(sha256sum <"$app_dir/caelidor.ini")" = "$before" ] || fail "caelidor.ini beside the .exe was changed"
[ -e "$local_ini" ] && fail "settings written to %LOCALAPPDATA% while a caelidor.ini lies beside the .exe"
echo "PASS: the settings' places with a read-only folder under Wine"
