#!/bin/bash
# The two Windows downloads, made by cpack from the Windows build and tried under Wine:
# the zip holds exactly the program, the simulator, Qt's DLLs and plug-ins, the MinGW
# runtime, README and LICENSE, and every DLL any of its files imports is in it or is
# Windows' own; unpacked, caelidor.exe answers --version from its folder. The installer
# installs silently (/S) to Program Files\Caelidor with a Start-menu entry and an
# uninstall entry, the installed program answers --version, and its uninstaller removes
# all of it.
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
# The uninstaller copies itself away and returns at once: wait for what it removes.
run_exe "$installed" Uninstall.exe /S || fail "the uninstaller failed (status $?)"
wait_for 30 eval '[ ! -e "$installed" ]' || fail "the uninstaller left $(ls "$installed")"
wait_for 10 eval '[ ! -e "$menu" ]' || fail "the uninstaller left the Start-menu entry"
"$loader" reg query "$uninstall_key" >/dev/null 2>&1 && fail "the uninstaller left its registry entry"
echo "PASS: zip $(stat -c %s "$zip") bytes, installer $(stat -c %s "$setup") bytes"
