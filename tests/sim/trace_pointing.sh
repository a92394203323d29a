#!/bin/bash
# caelidor-sim --trace gives, after each frame's line, where the mount pointed then, with
# the simulated UTC to the millisecond: what tracking is measured on. A still mount at a
# fractional start answers three polls over TCP on the loopback.
set -u
SIM=${1:?usage: trace_pointing.sh PATH-TO-caelidor-sim}
dir=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$dir"' EXIT
"$SIM" --tcp 0 --trace --track 0 --azm 123.25 --alt 45.5 --utc 2024-01-01T12:00:00.5 \
    >"$dir/out" 2>"$dir/trace" &
pid=$!
for _ in $(seq 100); do [ -s "$dir/out" ] && break; sleep 0.05; done
address=$(head -n 1 "$dir/out")
port=${address##*:}
[ -n "$port" ] || { echo "FAIL: no address printed"; exit 1; }
exec 3<>"/dev/tcp/127.0.0.1/$port" || { echo "FAIL: no connection to $address"; exit 1; }
for _ in 1 2 3; do
    printf Z >&3
    IFS= read -r -t 3 -d '#' reply <&3 || { echo "FAIL: no answer to Z"; exit 1; }
done
exec 3>&-
for _ in $(seq 100); do [ "$(grep -c ' pointing ' "$dir/trace")" -ge 3 ] && break; sleep 0.05; done

# 2024-01-01T12:00:00.5 is 1704110400.5 s after 1970 (date -u -d 2024-01-01T12:00:00 +%s).
awk '
    / rx / { frames++; want = 1; next }
    / pointing / {
        if (!want) { print "FAIL: a pointing line without its frame: " $0; bad = 1 }
        want = 0; points++
        if ($3 != "utc" || $4 < 1704110400.5 || $4 > 1704110430.5) { print "FAIL: UTC " $4; bad = 1 }
        if ($6 != "123.250000" || $8 != "45.500000") { print "FAIL: pointing " $0; bad = 1 }
        if (index($4, ".") == 0 || length(substr($4, index($4, ".") + 1)) != 3) { print "FAIL: UTC not to the millisecond: " $4; bad = 1 }
    }
    END {
        if (frames != 3 || points != 3) { print "FAIL: " frames " frames, " points " pointing lines"; bad = 1 }
        if (!bad) print "PASS: each of 3 polls followed by its pointing"
        exit bad
    }' "$dir/trace"
