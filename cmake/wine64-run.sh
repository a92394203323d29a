#!/usr/bin/env bash
# Runs a Windows program under Debian's 64-bit Wine, for ctest and by hand.
#   wine64-run.sh [--prefix DIR] [--dlls DIR]... [--plugins DIR] [--] PROGRAM.exe ARGS...
# --prefix: the Wine prefix (made once, under a lock, so tests started together share it);
# --dlls: folders searched for DLLs (Qt's bin, the MinGW runtime); --plugins: Qt's plug-ins.
# Exit status is the program's. Without wine64 it exits 77 (a test's "skipped").
# The program sees the QT_* variables of this environment (see the end).
set -eu
prefix=${WINEPREFIX:-}
dlls=()
plugins=
while [ $# -gt 0 ]; do
    case $1 in
        --prefix) prefix=$2; shift 2 ;;
        --dlls) dlls+=("$2"); shift 2 ;;
        --plugins) plugins=$2; shift 2 ;;
        --) shift; break ;;
        *) break ;;
    esac
done
[ $# -gt 0 ] || { echo "usage: $0 [--prefix DIR] [--dlls DIR]... [--plugins DIR] PROGRAM.exe ARGS..." >&2; exit 2; }
loader=${CAELIDOR_WINE64:-/usr/lib/wine/wine64}
if [ ! -x "$loader" ]; then
    echo "wine64-run: $loader not found (Debian's wine64 package), cannot run $1" >&2
    exit 77
fi
[ -n "$prefix" ] || prefix=${XDG_CACHE_HOME:-$HOME/.cache}/caelidor/wineprefix
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
export WINEPREFIX=$prefix WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko download dialogs in a fresh prefix.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
if [ ! -f "$prefix/system.reg" ]; then
    (
        flock 9
        [ -f "$prefix/system.reg" ] || "$loader" wineboot -i >/dev/null 2>&1
        # wineboot returns before the registry is on disk: wait for the server to end.
        "${loader%/*}/wineserver" -w
    ) 9>"$prefix.lock"
fi
winpath() { echo "Z:${1//\//\\}"; }
path=
for d in "${dlls[@]}"; do path+="${path:+;}$(winpath "$d")"; done
[ -z "$path" ] || export WINEPATH="$path${WINEPATH:+;$WINEPATH}"
[ -z "$plugins" ] || export QT_PLUGIN_PATH=$(winpath "$plugins")
# Wine leaves the host's QT_* variables out of a Windows program's environment (they are
# meant for the host's own Qt) and hands on WINEQT_* as QT_*: QT_QPA_PLATFORM,
# QT_LOGGING_RULES and the rest reach the program that way.
while IFS= read -r name; do
    [ -v "WINE$name" ] || export "WINE$name=${!name}"
done < <(compgen -e | grep '^QT_')
exec "$loader" "$@"
