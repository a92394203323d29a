#!/usr/bin/env bash
# Caelidor's figures side by side with a bare Qt 6 window that has the same menu bar and a
# 500 ms timer (bench/bare_window), each as a ratio, then the benchmark medians. Run by hand
# on a machine that is otherwise quiet; everything runs on a private X server (Xvfb).
#   start-up to the first painted window and resident memory after start-up: both programs
#     launched alternately, one warm-up round, then RUNS measured rounds, medians;
#   CPU: Caelidor connected to the simulator and polling, its clock running, against the bare
#     window idle, both on the screen at once for CPU_SECONDS, cut into six equal spans whose
#     median is shown;
#   the shared hand control: in the same spans a second Caelidor, on a simulator of its own,
#     shares it (tcp://) with INDI's Celestron driver, which polls once a second: its CPU
#     against the unshared one's, its own poll interval (median from its simulator's trace),
#     then a client's "e" timed through the share against the same "e" straight to a
#     simulator's --tcp port, SAMPLES of each (bench/share_latency.py), medians;
#   Google Benchmark: RUNS repetitions, medians of the CPU time (wall time for the
#     release-to-stop figure, which is a delay).
#   With -B, a second build (an earlier revision's) takes part in the same start-up and memory
#     rounds, and its reply-to-screen benchmarks run beside this build's.
#   With -w openbox, a window manager runs on the X server, as on a desktop: it maps, frames
#     and activates the windows (without one, nothing stands between a program and Xvfb).
#   With -s, the start-up and memory rounds only.
# Usage: bench/report.sh [-b BUILD_DIR] [-B BEFORE_BUILD_DIR] [-r RUNS] [-c CPU_SECONDS]
#   [-w none|openbox] [-s]    (defaults build, none, 9, 60, none)
# Needs xvfb, xdotool, x11-utils and openbox: scripts/deps.sh figures; the shared figures
# need indi-bin.
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
build=build before= runs=9 cpu_seconds=60 wm=none startup_only=
while getopts b:B:r:c:w:s option; do
    case $option in
    b) build=$OPTARG ;;
    B) before=$(realpath "$OPTARG") ;;
    r) runs=$OPTARG ;;
    c) cpu_seconds=$OPTARG ;;
    w) wm=$OPTARG ;;
    s) startup_only=1 ;;
    *) sed -n 's/^# Usage: //p' "$0" >&2; exit 2 ;;
    esac
done
case $wm in none | openbox) ;; *) echo "unknown window manager: $wm (none or openbox)" >&2; exit 2 ;; esac
build=$(realpath "$build")
spans=6
echo "Building the programs and benchmarks..."
cmake --build "$build" --target caelidor caelidor-sim bare_window first_paint_probe bench_dial \
    bench_poll >/dev/null
[ -z "$before" ] || cmake --build "$before" --target caelidor bench_poll >/dev/null

source scripts/xsession.sh
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
# Nanoseconds on a CPU of every thread of a process so far.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{t += $1} END {printf "%.0f\n", t}'; }
row() { printf '%-38s %12s %12s %7s   %s\n' "$@"; }
ratio() { awk -v c="$1" -v b="$2" 'BEGIN {printf "%.2f", c / b}'; }
mib() { awk -v k="$1" 'BEGIN {printf "%.1f MiB", k / 1024}'; }

# Both simulators play the same hand control, one that INDI's driver knows well.
sim_options=(--version 4.21)
start_session 1280x1024
if [ "$wm" = openbox ]; then
    command -v openbox >/dev/null || { echo "openbox is not installed: scripts/deps.sh figures" >&2; exit 1; }
    openbox --sm-disable >/dev/null 2>&1 &
    pids+=("$!")
    # Running once it has claimed the screen: its check window on the root.
    wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
    wait_for 10 wm_running
fi
echo "Window manager: $wm"

# Start-up and memory. The probe plugin prints the first paint of whichever program loads it;
# memory is read one second after it: that second is the measuring point, the same for both.
run_once() {
    local name=$1 program=$2 title=$3
    FIRST_PAINT_T0=$EPOCHREALTIME QT_PLUGIN_PATH=$build/bench/plugins QT_QPA_GENERIC_PLUGINS=firstpaint \
        "$program" 2>"$tmp/run.err" &
    local pid=$!
    wait_for 10 grep -q "^first paint: [0-9.]* ms ($title)$" "$tmp/run.err" || { stop "$pid"; return 1; }
    sleep 1
    awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" >>"$tmp/$name.rss"
    stop "$pid"
    sed -n 's/^first paint: \([0-9.]*\) ms .*/\1/p' "$tmp/run.err" >>"$tmp/$name.paint"
}
echo "Start-up and memory: 1 warm-up round and $runs measured rounds..."
for round in $(seq 0 "$runs"); do
    run_once caelidor "$build/caelidor" Caelidor
    run_once bare "$build/bench/bare_window" "Bare window"
    [ -z "$before" ] || run_once before "$before/caelidor" Caelidor
    if [ "$round" -eq 0 ]; then rm -f "$tmp"/*.paint "$tmp"/*.rss; fi
done
startup_rows() {
    echo
    echo "Caelidor against the bare window (same menu bar, 500 ms timer), window manager: $wm"
    row "" Caelidor "bare window" ratio target
    local c b
    c=$(median <"$tmp/caelidor.paint") b=$(median <"$tmp/bare.paint")
    row "start-up to first paint, median of $runs" "$c ms" "$b ms" "$(ratio "$c" "$b")" "<= 1.10"
    c=$(median <"$tmp/caelidor.rss") b=$(median <"$tmp/bare.rss")
    row "resident memory, median of $runs" "$(mib "$c")" "$(mib "$b")" "$(ratio "$c" "$b")" "<= 1.10"
    echo "  first paint, ms, in launch order: Caelidor $(tr '\n' ' ' <"$tmp/caelidor.paint")"
    echo "                                     bare     $(tr '\n' ' ' <"$tmp/bare.paint")"
    [ -n "$before" ] || return 0
    echo "                                     before   $(tr '\n' ' ' <"$tmp/before.paint")"
    echo
    echo "This build against the one before ($before), in the same rounds"
    row "" "this build" before ratio target
    c=$(median <"$tmp/caelidor.paint") b=$(median <"$tmp/before.paint")
    row "start-up to first paint, median of $runs" "$c ms" "$b ms" "$(ratio "$c" "$b")" "<= 1.05"
    c=$(median <"$tmp/caelidor.rss") b=$(median <"$tmp/before.rss")
    row "resident memory, median of $runs" "$(mib "$c")" "$(mib "$b")" "$(ratio "$c" "$b")" "<= 1.05"
    b=$(median <"$tmp/bare.paint") c=$(median <"$tmp/before.paint")
    row "before against the bare window" "$c ms" "$b ms" "$(ratio "$c" "$b")" ""
}
if [ -n "$startup_only" ]; then
    startup_rows
    exit 0
fi

# CPU, with Caelidor connected to the simulator and polling; beside it the shared one.
start_shared=
if command -v indiserver >/dev/null && command -v indi_celestron_gps >/dev/null; then
    start_shared=1
else
    echo "indiserver or indi_celestron_gps missing (Debian package indi-bin): no shared figures"
fi
# The window of one process, moved to X so that no other covers its buttons.
window_of() {
    local w
    w=$(timeout 10 xdotool search --sync --all --onlyvisible --pid "$1" --name '^Caelidor$' | head -n1)
    xdotool windowmove --sync "$w" "$2" 0
    echo "$w"
}
"$build/caelidor" 2>"$tmp/caelidor.err" &
app=$!
pids+=("$app")
"$build/bench/bare_window" 2>"$tmp/bare.err" &
bare=$!
pids+=("$bare")
window=$(window_of "$app" 0)
timeout 10 xdotool search --sync --onlyvisible --name '^Bare window$' >/dev/null
connect_window "$window"

if [ -n "$start_shared" ]; then
    # The second hand control, and the second Caelidor sharing it.
    "$build/sim/caelidor-sim" --version 4.21 --link "$tmp/hand-control-2" --trace >/dev/null 2>"$tmp/trace2" &
    pids+=("$!")
    wait_for 10 test -e "$tmp/hand-control-2"
    share_port=$(free_port)
    CAELIDOR_COM1=$tmp/hand-control-2 CAELIDOR_SHARE=tcp://127.0.0.1:$share_port \
        "$build/caelidor" 2>"$tmp/shared.err" &
    shared=$!
    pids+=("$shared")
    connect_window "$(window_of "$shared" 600)" "$tmp/trace2"
    # INDI's driver keeps its settings under $HOME/.indi: a fresh one, in the private folder.
    indi_port=$(free_port)
    HOME=$tmp indiserver -p "$indi_port" -u "$tmp/indiserver" indi_celestron_gps >"$tmp/indi.log" 2>&1 &
    server=$!
    pids+=("$server")
    indi() { indi_setprop -p "$indi_port" "Celestron GPS.$1"; }
    indi_is() { [ "$(indi_getprop -1 -t 2 -p "$indi_port" "Celestron GPS.$1" 2>/dev/null)" = "$2" ]; }
    wait_for 10 indi_is CONNECTION.CONNECT Off
    driver=$(pgrep -P "$server" | head -n1)
    indi CONNECTION_MODE.CONNECTION_TCP=On
    indi "DEVICE_ADDRESS.ADDRESS;PORT=127.0.0.1;$share_port"
    indi CONNECTION.CONNECT=On
    wait_for 20 indi_is CONNECTION.CONNECT On
    # The driver polls its precise position once a second.
    driver_polls() { [ "$(grep -c ' rx 65 ' "$tmp/trace2")" -ge "$1" ]; }
    wait_for 10 driver_polls 2
fi

span=$(awk -v s="$cpu_seconds" -v n="$spans" 'BEGIN {print s / n}')
echo "CPU: ${cpu_seconds} s in $spans spans of $span s..."
# Counting starts once polling runs steadily: four more requests answered.
wait_for 10 answered_at_least $(($(requests) + 4))
first_request=$(requests)
[ -z "$start_shared" ] || first_line2=$(wc -l <"$tmp/trace2")
c0=$(cpu_ns "$app") b0=$(cpu_ns "$bare")
[ -z "$start_shared" ] || s0=$(cpu_ns "$shared")
for _ in $(seq "$spans"); do
    sleep "$span"
    c1=$(cpu_ns "$app") b1=$(cpu_ns "$bare")
    awk -v d=$((c1 - c0)) -v s="$span" 'BEGIN {print 100 * d / (s * 1e9)}' >>"$tmp/caelidor.cpu"
    awk -v d=$((b1 - b0)) -v s="$span" 'BEGIN {print 100 * d / (s * 1e9)}' >>"$tmp/bare.cpu"
    c0=$c1 b0=$b1
    if [ -n "$start_shared" ]; then
        s1=$(cpu_ns "$shared")
        awk -v d=$((s1 - s0)) -v s="$span" 'BEGIN {print 100 * d / (s * 1e9)}' >>"$tmp/shared.cpu"
        s0=$s1
    fi
done
answered=$(($(requests) - first_request))
kill -0 "$app" || { echo "Caelidor stopped during the CPU run:" >&2; cat "$tmp/caelidor.err" >&2; exit 1; }
stop "$app"
stop "$bare"

if [ -n "$start_shared" ]; then
    kill -0 "$shared" || { echo "the shared Caelidor stopped:" >&2; cat "$tmp/shared.err" >&2; exit 1; }
    # The shared Caelidor's own poll during the spans: its "Z" frames' intervals.
    tail -n +"$first_line2" "$tmp/trace2" | awk '$2 == "rx" && $3 == "5A" && $4 == "\"Z\"" {
        if (n++) printf "%.1f\n", ($1 - last) * 1000; last = $1 }' >"$tmp/poll.ms"
    driver_polled=$(tail -n +"$first_line2" "$tmp/trace2" | grep -c ' rx 65 ' || true)
    # A client's round trip through the share (the driver still attached and polling), and
    # the line's own: a simulator on TCP, alone.
    samples=200
    echo "Client round trips: $samples through the share, $samples straight to a simulator..."
    python3 bench/share_latency.py 127.0.0.1 "$share_port" "$samples" >"$tmp/through.ms"
    "$build/sim/caelidor-sim" --version 4.21 --tcp 127.0.0.1:0 >"$tmp/direct.out" 2>/dev/null &
    pids+=("$!")
    wait_for 10 test -s "$tmp/direct.out"
    direct=$(head -n1 "$tmp/direct.out")
    direct=${direct##*:}
    python3 bench/share_latency.py 127.0.0.1 "$direct" "$samples" >"$tmp/direct.ms"
    stop "$server"
    [ -z "$driver" ] || stop "$driver"
    stop "$shared"
fi

echo
echo "Caelidor against the bare window (same menu bar, 500 ms timer)"
row "" Caelidor "bare window" ratio target
c=$(median <"$tmp/caelidor.paint") b=$(median <"$tmp/bare.paint")
row "start-up to first paint, median of $runs" "$c ms" "$b ms" "$(ratio "$c" "$b")" "<= 1.10"
c=$(median <"$tmp/caelidor.rss") b=$(median <"$tmp/bare.rss")
row "resident memory, median of $runs" "$(mib "$c")" "$(mib "$b")" "$(ratio "$c" "$b")" "<= 1.10"
c=$(median <"$tmp/caelidor.cpu") b=$(median <"$tmp/bare.cpu")
row "CPU, median of $spans spans of $span s" "$(printf '%.3f %%' "$c")" "$(printf '%.3f %%' "$b")" \
    "$(ratio "$c" "$b")" "<= 1.30"
echo "  (Caelidor polling the simulator: $answered requests answered in ${cpu_seconds} s; the bare window idle)"

if [ -n "$start_shared" ]; then
    echo
    echo "Caelidor sharing its hand control with INDI's Celestron driver (TCP), against unshared"
    row "" shared unshared ratio target
    s=$(median <"$tmp/shared.cpu")
    row "CPU, median of $spans spans of $span s" "$(printf '%.3f %%' "$s")" "$(printf '%.3f %%' "$c")" \
        "$(ratio "$s" "$c")" "<= 1.50"
    row "own poll interval, median of $(wc -l <"$tmp/poll.ms")" "$(printf "%.1f ms" "$(median <"$tmp/poll.ms")")" "" "" \
        "500 +- 15 ms"
    t=$(median <"$tmp/through.ms") d=$(median <"$tmp/direct.ms")
    row "client \"e\" round trip, median of $samples" "$t ms" "$d ms" \
        "+$(awk -v t="$t" -v d="$d" 'BEGIN {printf "%.2f", t - d}') ms" "<= +5 ms"
    echo "  (the driver's \"e\" answered $driver_polled times in ${cpu_seconds} s; the unshared column of the"
    echo "   round trip is the same \"e\" straight to a simulator's --tcp port, the line's own time)"
fi

if [ -n "$before" ]; then
    echo
    echo "This build against the one before ($before), in the same rounds"
    row "" "this build" before ratio target
    c=$(median <"$tmp/caelidor.paint") b=$(median <"$tmp/before.paint")
    row "start-up to first paint, median of $runs" "$c ms" "$b ms" "$(ratio "$c" "$b")" "<= 1.05"
    c=$(median <"$tmp/caelidor.rss") b=$(median <"$tmp/before.rss")
    row "resident memory, median of $runs" "$(mib "$c")" "$(mib "$b")" "$(ratio "$c" "$b")" "<= 1.05"
fi

# Google Benchmark: medians of the CPU time column, with the unit it was printed in.
benchmarks() {
    "$@" --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true 2>&1 |
        awk '/manual_time_median / {sub(/_median$/, "", $1); print $1, $2, $3; next}
             /_median / {sub(/_median$/, "", $1); print $1, $4, $5}
             /ERROR|error_message/ {print "ERROR:", $0; bad = 1} END {exit bad}'
}
echo
echo "Benchmarks (CPU time, median of $runs repetitions)"
{
    benchmarks "$build/bench/bench_dial"
    benchmarks "$build/bench/bench_poll"
} | while read -r name value unit; do
    case $name in
    drawDial/176) target="< 50 us" ;;
    replyToScreen/paint:1*) target="< 100 us" ;;
    releaseToStop*) target="< 50 ms (wall)" ;;
    *) target="" ;;
    esac
    row "$name" "$value $unit" "" "" "$target"
done

if [ -n "$before" ]; then
    echo
    echo "Reply to screen, this build against the one before (CPU time, median of $runs repetitions)"
    row "" "this build" before ratio ""
    benchmarks "$build/bench/bench_poll" --benchmark_filter=replyToScreen >"$tmp/now.bench"
    benchmarks "$before/bench/bench_poll" --benchmark_filter=replyToScreen >"$tmp/before.bench"
    join <(sort "$tmp/now.bench") <(sort "$tmp/before.bench") | while read -r name v u bv bu; do
        row "$name" "$v $u" "$bv $bu" "$([ "$u" = "$bu" ] && ratio "$v" "$bv")" ""
    done
fi
