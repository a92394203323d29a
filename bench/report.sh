#!/usr/bin/env bash
# Caelidor's figures side by side with a bare Qt 6 window that has the same menu bar and a
# 500 ms timer (bench/bare_window), each as a ratio, then the benchmark medians. Run by hand
# on a machine that is otherwise quiet; everything runs on a private X server (Xvfb).
#   start-up to the first painted window and resident memory after start-up: both programs
#     launched alternately, one warm-up round, then RUNS measured rounds, medians;
#   CPU: Caelidor connected to the simulator and polling, its clock running, against the bare
#     window idle, both on the screen at once for CPU_SECONDS, cut into six equal spans whose
#     median is shown;
#   Google Benchmark: RUNS repetitions, medians of the CPU time.
# Usage: bench/report.sh [-b BUILD_DIR] [-r RUNS] [-c CPU_SECONDS]   (defaults build, 9, 60)
# Needs xvfb and xdotool: scripts/deps.sh figures.
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
build=build runs=9 cpu_seconds=60
while getopts b:r:c: option; do
    case $option in
    b) build=$OPTARG ;;
    r) runs=$OPTARG ;;
    c) cpu_seconds=$OPTARG ;;
    *) sed -n 's/^# Usage: //p' "$0" >&2; exit 2 ;;
    esac
done
build=$(realpath "$build")
spans=6
echo "Building the programs and benchmarks..."
cmake --build "$build" --target caelidor caelidor-sim bare_window first_paint_probe bench_dial \
    bench_poll >/dev/null

source scripts/xsession.sh
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
# Nanoseconds on a CPU of every thread of a process so far.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{t += $1} END {printf "%.0f\n", t}'; }
row() { printf '%-38s %12s %12s %7s   %s\n' "$@"; }
ratio() { awk -v c="$1" -v b="$2" 'BEGIN {printf "%.2f", c / b}'; }
mib() { awk -v k="$1" 'BEGIN {printf "%.1f MiB", k / 1024}'; }

start_session 1280x1024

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
    if [ "$round" -eq 0 ]; then rm -f "$tmp"/*.paint "$tmp"/*.rss; fi
done

# CPU, with Caelidor connected to the simulator and polling.
"$build/caelidor" 2>"$tmp/caelidor.err" &
app=$!
pids+=("$app")
"$build/bench/bare_window" 2>"$tmp/bare.err" &
bare=$!
pids+=("$bare")
window=$(timeout 10 xdotool search --sync --onlyvisible --name '^Caelidor$' | head -n1)
timeout 10 xdotool search --sync --onlyvisible --name '^Bare window$' >/dev/null
connect_window "$window"
span=$(awk -v s="$cpu_seconds" -v n="$spans" 'BEGIN {print s / n}')
echo "CPU: ${cpu_seconds} s in $spans spans of $span s..."
# Counting starts once polling runs steadily: four more requests answered.
wait_for 10 answered_at_least $(($(requests) + 4))
first_request=$(requests)
c0=$(cpu_ns "$app") b0=$(cpu_ns "$bare")
for _ in $(seq "$spans"); do
    sleep "$span"
    c1=$(cpu_ns "$app") b1=$(cpu_ns "$bare")
    awk -v d=$((c1 - c0)) -v s="$span" 'BEGIN {print 100 * d / (s * 1e9)}' >>"$tmp/caelidor.cpu"
    awk -v d=$((b1 - b0)) -v s="$span" 'BEGIN {print 100 * d / (s * 1e9)}' >>"$tmp/bare.cpu"
    c0=$c1 b0=$b1
done
answered=$(($(requests) - first_request))
kill -0 "$app" || { echo "Caelidor stopped during the CPU run:" >&2; cat "$tmp/caelidor.err" >&2; exit 1; }
stop "$app"
stop "$bare"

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

# Google Benchmark: medians of the CPU time column, with the unit it was printed in.
benchmarks() {
    "$@" --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true 2>&1 |
        awk '/_median / {sub(/_median$/, "", $1); print $1, $4, $5}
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
    *) target="" ;;
    esac
    row "$name" "$value $unit" "" "" "$target"
done
