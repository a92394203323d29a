#!/bin/bash
# What the program loads before its first frame: no image-format plug-in (GIF, ICO, JPEG),
# nor libjpeg, which the bare Qt window of the figures loads neither. The program runs on
# the offscreen platform with the first-paint probe; once the probe has seen the frame, the
# libraries mapped into the process are read from /proc.
#   startup_plugins.sh CAELIDOR PROBE_PLUGIN_DIR
set -u
caelidor=$1 plugins=$2
fail() { echo "FAIL: $*"; exit 1; }
tmp=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$tmp"' EXIT
source "$(dirname "$0")/../../scripts/waiting.sh"
for n in $(seq 0 12); do export "CAELIDOR_COM$n=/nonexistent"; done
export XDG_CONFIG_HOME=$tmp/config

FIRST_PAINT_T0=$EPOCHREALTIME QT_PLUGIN_PATH=$plugins QT_QPA_GENERIC_PLUGINS=firstpaint \
    QT_QPA_PLATFORM=offscreen "$caelidor" 2>"$tmp/err" &
pid=$!
wait_for 30 grep -q '^first paint: .* ms (Caelidor)$' "$tmp/err" || fail "no first paint: $(cat "$tmp/err")"
maps=$(cat "/proc/$pid/maps") || fail "the program ended: $(cat "$tmp/err")"
# The check itself must see plug-ins: the platform plug-in is always mapped.
grep -q '/platforms/libq' <<<"$maps" || fail "no platform plug-in seen in /proc/$pid/maps"
loaded=$(grep -oE '[^ ]*(/imageformats/[^ ]*|libjpeg[^ ]*)$' <<<"$maps" | sort -u)
[ -z "$loaded" ] || fail "loaded before the first paint: $(tr '\n' ' ' <<<"$loaded")"
echo "PASS: no image-format plug-in by the first paint ($(sed -n 's/^first paint: //p' "$tmp/err"))"
