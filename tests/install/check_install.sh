#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a desktop expects there: the two
# programs, the launcher entry, the icon in each size and the AppStream metainfo, the last
# two read by Debian's own validators.
# Usage: check_install.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail=0
problem() { echo "FAIL: $*"; fail=1; }

for program in caelidor caelidor-sim; do
    [ -x "$prefix/bin/$program" ] || problem "bin/$program is not installed"
done

entry=$prefix/share/applications/org.caelidor.Caelidor.desktop
metainfo=$prefix/share/metainfo/org.caelidor.Caelidor.metainfo.xml
[ -f "$entry" ] || problem "no launcher entry"
[ -f "$metainfo" ] || problem "no metainfo"
grep -qx 'Categories=Science;Astronomy;' "$entry" || problem "entry is not under Science;Astronomy;"
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
[ -x "$prefix/bin/$exec_name" ] || problem "Exec=$exec_name is not an installed program"
icon_name=$(sed -n 's/^Icon=//p' "$entry")

# A PNG's width and height are the big-endian words at bytes 16 and 20.
for side in 16 24 32 48 64 128 256; do
    icon=$prefix/share/icons/hicolor/${side}x$side/apps/$icon_name.png
    if [ ! -f "$icon" ]; then
        problem "no ${side}x$side icon named $icon_name"
        continue
    fi
    size=$(od -An -tu1 -j16 -N8 "$icon" | awk '{print $3 * 256 + $4 "x" $7 * 256 + $8}')
    [ "$size" = "${side}x$side" ] || problem "the ${side}x$side icon is $size"
done

missing=()
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$entry" || problem "desktop-file-validate rejects the entry"
else
    missing+=(desktop-file-utils)
fi
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$metainfo" || problem "appstreamcli rejects the metainfo"
else
    missing+=(appstream)
fi

[ "$fail" -eq 0 ] || exit 1
if [ ${#missing[@]} -gt 0 ]; then
    echo "SKIPPED: not validated, missing ${missing[*]} (scripts/deps.sh test installs them)"
    exit 77
fi
echo "installed and validated"
