# Sourced by the Windows tests: the real Windows build under Debian's 64-bit Wine, on a
# private X server, with the Linux simulator as the hand control on COM1.
#   source wine.sh WINDOWS-BUILD SIMULATOR
# SIMULATOR: caelidor-sim built for this machine (the cross-build makes one beside its
# build tools). Sets $win_build, $sim_program, $tmp (removed at exit), $loader and WINEPREFIX: a prefix
# of the test's own in the build tree (made once, kept for later runs).
#
# A Wine prefix has one server, and its desktop process takes the display of the first
# program that needs one: a program started while a server made without this test's X
# server still runs gets no window ("no driver could be loaded"). So each test has its own
# prefix, starts its X server before any Wine program, and ends its prefix's server at exit.
win_build=$(realpath "${1:?usage: TEST WINDOWS-BUILD SIMULATOR}")
sim_program=$(realpath -m "${2:?usage: TEST WINDOWS-BUILD SIMULATOR}")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
loader=${CAELIDOR_WINE64:-/usr/lib/wine/wine64}

skip() { echo "SKIP: $*"; exit 77; }
[ -x "$loader" ] || skip "$loader not found (Debian package wine64)"
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (Debian packages xvfb, xdotool)"
done

export WINEPREFIX=$win_build/wineprefix-$(basename "$0" .sh) WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES=mscoree,mshtml=
# Qt on Windows logs to the debugger unless the program has a console; the tests read the
# program's log from its standard error. Wine hands over QT_ variables only when prefixed.
export WINEQT_FORCE_STDERR_LOGGING=1
wineserver=${loader%/*}/wineserver
unset QT_QPA_PLATFORM
for n in $(seq 0 12); do unset "CAELIDOR_COM$n"; done
unset CAELIDOR_SHARE

# The private X server, the simulator and the helpers of the Linux scripts (requests,
# answered_at_least, connect_window); the session is started here, not by them.
source "$source_dir/scripts/xsession.sh"
# At exit, first every Wine process of the test's prefix, while its X server still runs.
eval "x_$(declare -f cleanup)"
cleanup() {
    [ -f "$WINEPREFIX/system.reg" ] && { "$wineserver" -k; "$wineserver" -w; } 2>/dev/null
    x_cleanup
}

# COM1 in the prefix's registry names a link in the prefix, which each session points at
# its simulator's terminal (the simulator's --link). Wine turns the registry value into
# dosdevices/com1 when its server starts; made here at once, so that no server need end.
com1_link=$WINEPREFIX/com1-line
ensure_prefix() {
    "$source_dir/cmake/wine64-run.sh" --prefix "$WINEPREFIX" \
        reg add 'HKLM\Software\Wine\Ports' /v COM1 /d "$com1_link" /f >/dev/null 2>&1 ||
        { echo "FAIL: cannot set COM1 in the Wine prefix $WINEPREFIX"; exit 1; }
    ln -sfn "$com1_link" "$WINEPREFIX/dosdevices/com1"
}

# start_display: Xvfb, then the prefix (made on first use) with COM1 mapped.
start_display() {
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$tmp/display" 2>/dev/null &
    pids+=("$!")
    wait_for 10 test -s "$tmp/display"
    export DISPLAY=:$(cat "$tmp/display")
    ensure_prefix
}

# start_wine_session: the display, then the Linux simulator on a pseudo-terminal that Wine
# sees as COM1, tracing every frame to $tmp/trace. More simulator options in $sim_options.
start_wine_session() {
    [ -x "$sim_program" ] || skip "no simulator for this machine at $sim_program"
    start_display
    rm -f "$com1_link"
    "$sim_program" "${sim_options[@]}" --link "$com1_link" --trace \
        >/dev/null 2>"$tmp/trace" &
    pids+=("$!")
    sim=$!
    wait_for 10 test -e "$com1_link"
}

# install_app DIR: the program as the downloads hold it (caelidor.exe, the DLLs and
# plug-ins), in a folder of the test's own, where its settings file is written.
install_app() {
    cmake --install "$win_build" --prefix "$1" --strip >/dev/null ||
        { echo "FAIL: cmake --install of $win_build"; exit 1; }
}

# run_exe DIR PROGRAM ARGS...: a Windows program of DIR, from DIR, under Wine.
run_exe() {
    local dir=$1
    shift
    (cd "$dir" && exec "$loader" "$@")
}

# A Unix path as Windows programs under Wine name it (drive Z: is the root).
winpath() { local p; p=$(realpath -m "$1"); echo "Z:${p//\//\\}"; }

# start_exe DIR PROGRAM ARGS...: the same in the background, its process in $app (the
# Wine loader itself, so that the session's end stops it), its standard error in $tmp/err.
start_exe() {
    local dir=$1
    shift
    (cd "$dir" && exec "$loader" "$@") 2>"$tmp/err" &
    app=$!
    pids+=("$app")
}

# The Windows program's first visible window titled exactly TITLE.
find_window() { timeout "${2:-60}" xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -n1; }

# Frames the simulator took from the line, as hex, one per line ("since" a mark: the first
# line of the trace not yet written when it was taken).
mark() { echo $(($(wc -l <"$tmp/trace") + 1)); }
frames_since() { tail -n +"${1:-1}" "$tmp/trace" | sed -n 's/^ *\([0-9.]*\) rx \(.*\) "[^"]*" ->.*/\1 \2/p'; }
traced_since() { frames_since "$1" | cut -d' ' -f2- | grep -q -E -- "$2"; }
count_since() { frames_since "$1" | cut -d' ' -f2- | grep -c -E -- "$2"; }
last_reply() { grep -- " rx $1 " "$tmp/trace" | tail -n 1 | sed 's/.*"\([^"]*\)"$/\1/'; }
close_to() { awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= t) }'; }

# A fence: a frame of the test's own, written to the line once the program is gone; when
# the simulator has read it, it has read everything written before.
fence() {
    printf 'K~' >"$com1_link"
    wait_for 5 grep -q ' rx 4B 7E ' "$tmp/trace"
}
