#!/bin/bash
# The two Windows downloads, made by cpack from the Windows build and tried under Wine:
# the zip holds exactly the program, the simulator, Qt's DLLs and plug-ins, the MinGW
# runtime, README and LICENSE, and every DLL any of its files imports is in it or is
# Windows' own; unpacked, caelidor.exe answers --version from its folder. The installer
# installs silently (/S) to Program Files\Caelidor with a Start-menu entry and an
# uninstall entry and no desktop shortcut, the installed program answers --version, and its
# uninstaller removes all of it; given /DESKTOP it also makes a desktop shortcut to
# caelidor.exe, which the uninstaller removes. Then the installer as a user sees it: each
# page is photographed (in $CAELIDOR_SCREENSHOTS, else build-win/screenshots), the last
# page's desktop shortcut is ticked and "Lancer Caelidor" starts the program.
#   package.sh WINDOWS-BUILD SIMULATOR
set -u
source "$(dirname "$0")/wine.sh"
fail() { echo "FAIL: $*"; exit 1; }
command -v unzip >/dev/null || skip "unzip is not installed (Debian package unzip)"
command -v makensis >/dev/null || skip "makensis is not installed (Debian package nsis)"
version=$(sed -n 's/^project(Caelidor VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")

# A display, as a user's desktop has, before any Wine program (the installer makes windows
# even when silent); the prefix made with it.
start_wine_session

out=$tmp/packages
(cd "$win_build" && cpack -B "$out" >"$tmp/cpack.log" 2>&1) || { cat "$tmp/cpack.log"; fail "cpack failed"; }
zip=$out/caelidor-$version-windows-x64.zip
setup=$out/caelidor-$version-setup.exe
[ -f "$zip" ] || fail "no $(basename "$zip")"
[ -f "$setup" ] || fail "no $(basename "$setup")"
echo "sizes: $(stat -c '%n %s' "$zip" "$setup" | sed "s|$out/||" | tr '\n' ' ')"

# --- The zip's listing: one top folder, these files and no others.
top=caelidor-$version-windows-x64
expected="$top/
$top/LICENSE.txt
$top/Qt6Core.dll
$top/Qt6Gui.dll
$top/Qt6Widgets.dll
$top/README.txt
$top/caelidor-sim.exe
$top/caelidor.exe
$top/libgcc_s_seh-1.dll
$top/libstdc++-6.dll
$top/libwinpthread-1.dll
$top/platforms/
$top/platforms/qwindows.dll
$top/styles/
$top/styles/qwindowsvistastyle.dll"
# Qt6Network.dll belongs in it when a program uses it (checked with the imports below).
listing=$(unzip -Z1 "$zip" | grep -v -x "$top/Qt6Network.dll" | sort)
# Folders may or may not have entries of their own.
normalise() { sed 's|/$||' | awk -F/ '{p = ""; for (i = 1; i <= NF; i++) { p = p (i > 1 ? "/" : "") $i; print p }}' | sort -u; }
if [ "$(normalise <<<"$listing")" != "$(normalise <<<"$expected")" ]; then
    diff <(normalise <<<"$expected") <(normalise <<<"$listing")
    fail "the zip does not hold what it should (- missing, + extra)"
fi
unzip -q "$zip" -d "$tmp/unzipped"
dir=$tmp/unzipped/$top
# README and LICENSE with Windows line ends only.
for f in README.txt LICENSE.txt; do
    lf=$(python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); print(d.replace(b"\r\n", b"").count(b"\n"))' "$dir/$f")
    [ "$lf" -eq 0 ] || fail "$f has $lf line ends without CR"
done

# --- Every DLL imported is shipped or is one of Windows' own (found in Wine's system32).
objdump=${CAELIDOR_OBJDUMP:-x86_64-w64-mingw32-objdump}
command -v "$objdump" >/dev/null || skip "$objdump is not installed (Debian package binutils-mingw-w64-x86-64)"
system32=$WINEPREFIX/drive_c/windows/system32
missing=
while IFS= read -r -d '' file; do
    for dll in $("$objdump" -p "$file" | sed -n 's/^\s*DLL Name: //p'); do
        [ -n "$(find "$dir" -maxdepth 1 -iname "$dll")" ] && continue
        [ -n "$(find "$system32" -maxdepth 1 -iname "$dll")" ] && continue
        case $dll in api-ms-win-*) continue ;; esac
        missing+="$(basename "$file") needs $dll; "
    done
done < <(find "$dir" -iname '*.exe' -print0 -o -iname '*.dll' -print0)
[ -z "$missing" ] || fail "DLLs neither shipped nor Windows' own: $missing"
if [ -f "$dir/Qt6Network.dll" ]; then
    "$objdump" -p "$dir/caelidor.exe" "$dir/caelidor-sim.exe" | grep -q 'DLL Name: Qt6Network.dll' ||
        fail "Qt6Network.dll is shipped, but neither program uses it"
fi

# --- Unpacked and run from its folder: --version prints the version (a window program
# under Wine writes to the standard output it was given).
said=$(cd "$dir" && timeout 30 "$loader" caelidor.exe --version 2>"$tmp/err" | tr -d '\r')
[[ $said == *"$version"* ]] || fail "the unpacked caelidor.exe --version said '$said' ($(cat "$tmp/err"))"
echo "unpacked caelidor.exe --version: $said"
said=$(timeout 30 "$loader" "$dir/caelidor-sim.exe" --help 2>&1 | tr -d '\r' | head -n 1)
[ -n "$said" ] || fail "the unpacked caelidor-sim.exe --help said nothing"

# --- The installer, silently, then the uninstaller.
installed=$WINEPREFIX/drive_c/Program\ Files/Caelidor
menu=$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs/Caelidor
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Caelidor'
if [ -e "$installed/Uninstall.exe" ]; then
    run_exe "$installed" Uninstall.exe /S
    wait_for 30 eval '[ ! -e "$installed" ]' || fail "an earlier installation could not be removed"
fi
# What an earlier run stopped half way left behind.
rm -rf "$installed" "$menu"
find -L "$WINEPREFIX/drive_c/users" -path '*/Desktop/*' -iname 'Caelidor.lnk' -delete 2>/dev/null
run_exe "$out" "$(basename "$setup")" /S || fail "the installer failed (status $?)"
wait_for 30 test -f "$installed/Uninstall.exe" || fail "nothing installed in Program Files\\Caelidor"
for f in caelidor.exe caelidor-sim.exe Qt6Core.dll platforms/qwindows.dll styles/qwindowsvistastyle.dll README.txt LICENSE.txt libstdc++-6.dll; do
    [ -f "$installed/$f" ] || fail "the installer did not install $f"
done
[ -f "$menu/Caelidor.lnk" ] || fail "no Start-menu entry Caelidor"
reg() { "$loader" reg "$@" 2>/dev/null | tr -d '\r'; }
reg query "$uninstall_key" | grep -q "DisplayVersion.*$version" || fail "no uninstall entry with version $version"
said=$(cd "$installed" && timeout 30 "$loader" caelidor.exe --version 2>&1 | tr -d '\r')
[[ $said == *"$version"* ]] || fail "the installed caelidor.exe --version said '$said'"
echo "installed caelidor.exe --version: $said"
# Desktop shortcuts, wherever Wine keeps the desktops (the user's or the public one).
desktop_links() { find -L "$WINEPREFIX/drive_c/users" -path '*/Desktop/*' -iname 'Caelidor.lnk' 2>/dev/null; }
[ -z "$(desktop_links)" ] || fail "a desktop shortcut without being asked: $(desktop_links)"
# left: what the folder may keep (the settings a run of the program wrote beside it, which
# an upgrade's uninstall must not lose).
uninstall() {
    local left=${1:-}
    # The uninstaller copies itself away and returns at once: wait for what it removes.
    run_exe "$installed" Uninstall.exe /S || fail "the uninstaller failed (status $?)"
    if [ -n "$left" ]; then
        wait_for 30 eval '[ "$(ls -A "$installed" 2>/dev/null)" = "$left" ]' ||
            fail "the uninstaller left $(ls -A "$installed" | tr '\n' ' ')(only $left was to stay)"
        rm -rf "$installed"
    fi
    wait_for 30 eval '[ ! -e "$installed" ]' || fail "the uninstaller left $(ls "$installed")"
    wait_for 10 eval '[ ! -e "$menu" ]' || fail "the uninstaller left the Start-menu entry"
    wait_for 10 eval '[ -z "$(desktop_links)" ]' || fail "the uninstaller left $(desktop_links)"
    "$loader" reg query "$uninstall_key" >/dev/null 2>&1 && fail "the uninstaller left its registry entry"
}
uninstall

# --- The desktop shortcut, asked for: it names the installed caelidor.exe (a shell link
# holds the target's path in 8-bit or UTF-16 text).
run_exe "$out" "$(basename "$setup")" /S /DESKTOP || fail "the installer with /DESKTOP failed (status $?)"
wait_for 30 test -f "$installed/Uninstall.exe" || fail "nothing installed with /DESKTOP"
link=$(desktop_links | head -n1)
[ -n "$link" ] || fail "/DESKTOP made no desktop shortcut"
targets() { { strings -a "$1"; strings -a -el "$1"; } | tr -d '\r'; }
targets "$link" | grep -qi 'Program Files\\Caelidor\\caelidor.exe' ||
    fail "the desktop shortcut does not name Program Files\\Caelidor\\caelidor.exe: $(targets "$link" | head -n 5 | tr '\n' ' ')"
echo "desktop shortcut: ${link#"$WINEPREFIX"/}"
uninstall
# --- The installer's pages, driven from the keyboard as a user would: Enter on each page
# (Next, I Agree, Next, Install); on the last, Tab to the desktop shortcut and Space ticks
# it, Enter ends with "Lancer Caelidor" ticked as it comes.
command -v import >/dev/null || skip "import is not installed (Debian package imagemagick)"
shots=${CAELIDOR_SCREENSHOTS:-$win_build/screenshots}
mkdir -p "$shots"
page() { import -window "$setup_window" png:- 2>/dev/null | md5sum; }
# A page has changed from $1 and stays put for two looks in a row.
settled_after() {
    local a b
    a=$(page)
    [ "$a" != "$1" ] || return 1
    sleep 0.3
    b=$(page)
    [ "$a" = "$b" ]
}
shot_page() { import -window "$setup_window" "$shots/installer-$1.png" && echo "screenshot: $shots/installer-$1.png"; }
start_exe "$out" "$(basename "$setup")"
setup_window=$(find_window "Caelidor Setup")
[ -n "$setup_window" ] || fail "no window \"Caelidor Setup\""
wait_for 20 settled_after "" || fail "the installer's first page never settled"
n=1
for name in welcome licence folder start-menu; do
    shot_page "$n-$name"
    before=$(page)
    xdotool key --window "$setup_window" Return 2>/dev/null
    wait_for 60 settled_after "$before" || fail "the installer stayed on its $name page"
    n=$((n + 1))
done
# After Install, the files are copied and the last page comes by itself.
wait_for 60 test -f "$installed/Uninstall.exe" || fail "the installer installed nothing"
# The progress page, then the last: the same picture for a second and a half.
still() { local a; a=$(page); sleep 0.5; [ "$a" = "$(page)" ] && sleep 0.5 && [ "$a" = "$(page)" ] && sleep 0.5 && [ "$a" = "$(page)" ]; }
wait_for 60 still || fail "the installer's last page never settled"
before=$(page)
xdotool key --window "$setup_window" Tab space 2>/dev/null
wait_for 10 settled_after "$before" || fail "the desktop shortcut's box did not tick"
shot_page "$n-finish"
[ -z "$(desktop_links)" ] || fail "a desktop shortcut before Finish"
xdotool key --window "$setup_window" Return 2>/dev/null
launched=$(find_window Caelidor 60)
[ -n "$launched" ] || fail "\"Lancer Caelidor\" started no window titled Caelidor"
wait_for 10 eval '[ -n "$(desktop_links)" ]' || fail "the ticked box made no desktop shortcut"
echo "finish page: Caelidor started, desktop shortcut $(desktop_links | sed "s|$WINEPREFIX/||")"
# Closed as a user does; the uninstaller cannot remove a running program's files.
xdotool key --window "$launched" alt+F4 2>/dev/null
running() { pgrep -f 'Program Files.Caelidor.*caelidor\.exe' >/dev/null; }
running || fail "no caelidor.exe process from Program Files\\Caelidor"
wait_for 30 eval '! running' || fail "the started Caelidor did not end on Alt+F4: $(pgrep -af 'caelidor\.exe')"
uninstall caelidor.ini

echo "PASS: zip $(stat -c %s "$zip") bytes, installer $(stat -c %s "$setup") bytes"
