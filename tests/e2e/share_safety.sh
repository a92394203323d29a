#!/bin/bash
# Sharing the hand control must not make it less safe than using it alone. The real
# Caelidor under a private X server, the simulator as its hand control, the simulator's
# trace as the line.
#   share_safety.sh BUILD-DIR MODE
# MODE:
#   release-stop  the released arrow's stop goes out at once while a client's answer is owed;
#                 its "#" where that answer would begin gives it up, no echo needed
#   vanish        a client whose link dies mid-slew: its slew stopped, its connection dropped
#   old-1.2       hand control 1.2: no slew and no tracking mode of Caelidor's own, the user
#                 told once; a client's frames it cannot answer held back, the poll on time
#   indi-1.6      INDI's driver at 1.6: its "v" held back, Caelidor's poll on time
#   flood-N       behind a relay at 960 bytes a second, a client sends N zero rates while the
#                 user holds Up: the user's stop reaches the hand control within 100 ms of
#                 the release, the client reads one "#" per stop
#   doors         from a network namespace, one address allowed and one not: the other is
#                 closed unanswered, nothing of it on the line; a watcher's "e" answered, its
#                 GOTO, sync, slew and tracking frames never on the line
set -u
build=${1:?usage: share_safety.sh BUILD-DIR MODE}
mode=${2:?usage: share_safety.sh BUILD-DIR MODE}

source "$(dirname "$0")/../support/indi.sh"
# require_netns: skips (77) unless a network namespace with a veth pair into it can be made,
# entered and removed again, as the client's side needs: that takes root, and a root that is
# a mount point (not so in a plain chroot, where "ip netns exec" cannot make / a slave).
require_netns() {
    local probe=cael-p$$ why
    why=$({ ip netns add "$probe" &&
        ip link add "$probe" type veth peer name "$probe-c" netns "$probe" &&
        ip -n "$probe" link set "$probe-c" up && ip netns exec "$probe" true; } 2>&1 >/dev/null)
    local made=$?
    ip link del "$probe" 2>/dev/null
    ip netns del "$probe" 2>/dev/null
    [ "$made" -eq 0 ] && return
    echo "SKIP: no network namespace with a veth pair can be made here (ip: ${why%%$'\n'*}):" \
        "run as root on a machine, a virtual machine or a full container, not in a plain chroot"
    exit 77
}

case $mode in
release-stop) require_tools Xvfb xdotool python3; sim_options=(--version 4.21 --ignore e) ;;
vanish | doors) require_tools Xvfb xdotool python3 ip; require_netns; sim_options=(--version 4.21) ;;
old-1.2) require_tools Xvfb xdotool python3; sim_options=(--version 1.2) ;;
flood-*) require_tools Xvfb xdotool /usr/bin/python3; sim_options=(--version 4.21); flood=${mode#flood-} ;;
indi-1.6)
    require_tools Xvfb xdotool python3 indiserver indi_celestron_gps indi_getprop indi_setprop
    adopt_orphans "$0" "$@"
    sim_options=(--version 1.6 --unaligned)
    ;;
*) echo "unknown mode $mode"; exit 2 ;;
esac

ulimit -c 0
source "$(dirname "$0")/../../scripts/xsession.sh"
ns='' client='' server='' driver='' listener='' relay=''
end_all() {
    [ -n "$client" ] && { kill -9 "$client"; wait "$client"; } 2>/dev/null
    # The root end goes with its peer.
    [ -n "$ns" ] && { ip link del "$ns" 2>/dev/null; ip netns del "$ns" 2>/dev/null; }
    for pid in $listener $server $driver $relay; do kill "$pid" 2>/dev/null; done
    for pid in $listener $server; do wait "$pid" 2>/dev/null; done
    # The driver is the server's child: once the server is gone it ends too.
    [ -n "$driver" ] && { wait_for 5 gone "$driver" 2>/dev/null || kill -9 "$driver" 2>/dev/null; }
    cleanup
}
trap end_all EXIT
trap 'exit 1' TERM INT HUP

fail() {
    echo "FAIL ($mode): $*"
    echo "--- line (last frames)"; grep ' rx ' "$tmp/trace" | tail -n 30
    echo "--- Caelidor's standard error"; cat "$tmp/err"
    [ -n "$server" ] && { echo "--- driver messages"; driver_messages "$tmp/indi.xml"; }
    exit 1
}

# The trace as "SECONDS FRAME-HEX" for frames from line MARK on (1 when not given).
mark() { wc -l <"$tmp/trace"; }
frames_since() { tail -n +"${1:-1}" "$tmp/trace" | sed -n 's/^ *\([0-9.]*\) rx \(.*\) "[^"]*" ->.*/\1 \2/p'; }
traced_since() { frames_since "$1" | cut -d' ' -f2- | grep -q -E -- "$2"; }
count_since() { frames_since "$1" | cut -d' ' -f2- | grep -c -E -- "$2"; }
# at_since MARK REGEX: the trace time of the first frame from MARK on that matches.
at_since() { frames_since "$1" | awk -v re="$2" '{ t = $1; $1 = ""; sub(/^ /, "") } $0 ~ re { print t; exit }'; }
polls_since() { [ "$(count_since "$1" '^5A$')" -ge "$2" ]; }
# The trace's start on CLOCK_MONOTONIC, the clock of python's time.monotonic().
trace_start() { sed -n '1s/.* trace starts at \([0-9.]*\) s .*/\1/p' "$tmp/trace"; }
close() { awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= t) }'; }
below() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }
logged() { grep -q -- "$1" "$tmp/err"; }

# check_poll MARK WHAT: Caelidor's "Z" polls from MARK on, one every 500 ms. Each may
# wait behind a client's frame and its answer (a millisecond or two) and for a busy
# machine's scheduler: the median takes out the odd late one and is held to 15 ms; 700 ms
# leaves 200 ms for a loaded two-core machine, where a poll held behind an answer that
# never comes waits its whole 3.5 s time-out.
check_poll() {
    local median worst n
    read -r median worst n <<<"$(frames_since "$1" | awk '$2 == "5A" && NF == 2 {
        if (c++) printf "%.0f\n", ($1 - last) * 1000; last = $1 }' | sort -n |
        awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2, v[NR], NR }')"
    echo "Caelidor's poll $2: median $median ms, worst $worst ms over $n intervals"
    [ "$n" -ge 10 ] || fail "only $n poll intervals $2"
    close "$median" 500 15 || fail "Caelidor's poll median is $median ms $2, not 500 +- 15"
    [ "$worst" -le 700 ] || fail "a poll interval of $worst ms $2"
}

# ns_veth HOST-ADDRESS PEER-ADDRESS...: a namespace behind a veth pair; this side gets
# HOST-ADDRESS (the share's host), the namespace's side the others.
ns_veth() {
    ns=cael-$$
    ip netns add "$ns" || fail "cannot create the network namespace"
    ip link add "$ns" type veth peer name "$ns-c" netns "$ns" || fail "cannot create a veth pair"
    ip addr add "$1" dev "$ns" && ip link set "$ns" up && ip -n "$ns" link set "$ns-c" up &&
        ip -n "$ns" link set lo up || fail "cannot set up the veth pair"
    shift
    for address in "$@"; do ip -n "$ns" addr add "$address" dev "$ns-c" || fail "cannot add $address"; done
}

share_port=$(free_port)
share_host=127.0.0.1
share_value=''
if [ "$mode" = doors ]; then
    ns_veth 10.232.0.1/24 10.232.0.2/24 10.232.0.3/24
    share_host=10.232.0.1
    watch_port=$(free_port)
    share_value="tcp://$share_host:$share_port?allow=10.232.0.2,tcp://$share_host:$watch_port?allow=10.232.0.2+10.232.0.3&read-only"
fi
if [ "$mode" = vanish ]; then
    # The client's link must be able to die without a word: a veth pair to a namespace.
    ns_veth 10.231.0.1/30 10.231.0.2/30
    share_host=10.231.0.1
fi

# --- Caelidor connected to the hand control, sharing it.
start_session 1024x768
if [ -v flood ]; then
    # The line as slow as the hand control's: 9600 baud both ways.
    /usr/bin/python3 "$(dirname "$0")/../support/relay960.py" "$tmp/hand-control" "$tmp/relayed" &
    relay=$!
    pids+=("$relay")
    wait_for 10 test -e "$tmp/relayed" || fail "the relay made no line"
    export CAELIDOR_COM1=$tmp/relayed
fi
# A copy of the program in a folder of its own: its settings file is written beside it.
cp "$build/caelidor" "$tmp/caelidor"
CAELIDOR_SHARE="${share_value:-tcp://$share_host:$share_port}" "$tmp/caelidor" 2>"$tmp/err" &
app=$!
pids+=("$app")
window=$(timeout 10 xdotool search --sync --onlyvisible --name '^Caelidor$' | head -n1)
[ -n "$window" ] || fail "no window came up"
connect_window "$window" || fail "the connect button brought no poll"
wait_for 5 logged "listening on $share_host:$share_port" || fail "Caelidor does not listen on $share_host:$share_port"

case $mode in
release-stop)
    exec 5<>"/dev/tcp/127.0.0.1/$share_port" || fail "cannot attach to the share"
    wait_for 5 logged "client 1 (.*) attached" || fail "Caelidor did not log the client's arrival"
    m=$(mark)
    xdotool keydown --window "$window" Up
    wait_for 5 traced_since "$m" '^50 03 11 06 ' || fail "the held arrow sent no slew"
    # "e" is never answered here: the client's answer stays owed until a "#" shows it.
    asked=$(mark)
    printf e >&5
    wait_for 5 traced_since "$asked" '^65$' || fail "the client's \"e\" did not reach the line"
    # Read just before xdotool starts, on the trace's clock.
    t0=$(python3 -c 'import os, sys, time
print(time.monotonic(), flush=True)
os.execvp("xdotool", ["xdotool", "keyup", "--window", sys.argv[1], "Up"])' "$window")
    wait_for 5 traced_since "$m" '^54 01$' || fail "the released arrow sent no stop"
    stop_at=$(at_since "$m" '^54 01$')
    ms=$(awk -v s="$(trace_start)" -v t="$stop_at" -v t0="$t0" 'BEGIN { printf "%.0f", (s + t - t0) * 1000 }')
    echo "release to stop with a client's answer owed: $ms ms"
    below "$(awk -v a="$stop_at" -v b="$(at_since "$asked" '^65$')" 'BEGIN { print a - b }')" 3.5 ||
        fail "the stop came after the client's answer was given up: nothing was owed"
    # Well under 50 ms on an idle machine; 250 ms covers xdotool's own start-up and a
    # loaded two-core machine, and is far from the 3.5 s a stop queued behind the owed
    # answer would take.
    [ "$ms" -lt 250 ] || fail "the stop reached the line $ms ms after the release"
    # Two polls after the stop: a second stop would have gone out by then.
    stopped=$(mark)
    wait_for 10 polls_since "$stopped" 2 || fail "Caelidor's poll stopped"
    # The stop's "#" where the "e"'s answer would begin (a position never begins with "#")
    # shows the "e" unanswered: given up at once, the line stays in step, no echo.
    arrow=$(frames_since "$m" | cut -d' ' -f2- | grep -v -E '^(5A|65)$' | tr '\n' '|')
    case $arrow in
    '50 03 11 06 '[0-9A-F][0-9A-F]' 00 00 00|54 01|') ;;
    *) fail "not one slew and one stop, nothing more (frames other than the polls: $arrow)" ;;
    esac
    after_e=$(frames_since "$asked" | cut -d' ' -f2- | sed -n '/^65$/,$p' | grep -v -x '54 01' | head -n 2 | tr '\n' '|')
    case $after_e in
    '65|5A|') ;;
    *) fail "the frame after the unanswered \"e\" (the stop aside) is not the poll ($after_e)" ;;
    esac
    ;;

flood-*)
    m=$(mark)
    xdotool keydown --window "$window" Up
    wait_for 5 traced_since "$m" '^50 03 11 06 ' || fail "the held arrow sent no slew"
    # The client sends its stops at once and reads its answers as they come.
    /usr/bin/python3 -c 'import socket, sys, time
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=60)
n = int(sys.argv[2])
s.sendall(bytes.fromhex("50 02 11 24 00 00 00 00") * n)
print("sent", flush=True)
got = b""
while len(got) < n:
    part = s.recv(65536)
    if not part: break
    got += part
print("answers", len(got), got == b"#" * n, flush=True)' "$share_port" "$flood" >"$tmp/client" 2>&1 &
    client=$!
    wait_for 10 grep -q sent "$tmp/client" || fail "the client could not send its $flood stops"
    wait_for 5 traced_since "$m" '^50 02 11 24 00 00 00 00$' || fail "none of the client's stops reached the line"
    t0=$(python3 -c 'import os, sys, time
print(time.monotonic(), flush=True)
os.execvp("xdotool", ["xdotool", "keyup", "--window", sys.argv[1], "Up"])' "$window")
    wait_for 5 traced_since "$m" '^54 01$' || fail "the released arrow sent no stop"
    stop_at=$(at_since "$m" '^54 01$')
    ms=$(awk -v s="$(trace_start)" -v t="$stop_at" -v t0="$t0" 'BEGIN { printf "%.0f", (s + t - t0) * 1000 }')
    echo "release to stop behind a flood of $flood stops at 9600 baud: $ms ms"
    [ "$ms" -lt 100 ] || fail "the stop reached the hand control $ms ms after the release"
    wait_for 30 grep -q '^answers' "$tmp/client" || fail "the client did not get its answers"
    grep -q "^answers $flood True" "$tmp/client" || fail "the client's answers: $(cat "$tmp/client")"
    stopped=$(mark)
    wait_for 10 polls_since "$stopped" 2 || fail "Caelidor's poll stopped"
    ;;

vanish)
    # The client slews east at fixed rate 9, reads its answer, then keeps silent.
    ip netns exec "$ns" python3 -c 'import signal, socket, sys
s = socket.create_connection(("10.231.0.1", int(sys.argv[1])), timeout=5)
s.sendall(bytes.fromhex("50 02 10 24 09 00 00 00"))
print(s.recv(1).decode(), flush=True)
signal.pause()' "$share_port" >"$tmp/client" 2>&1 &
    client=$!
    wait_for 5 grep -q -x '#' "$tmp/client" || fail "the client's slew was not answered"
    slew_at=$(at_since 1 '^50 02 10 24 09 00 00 00$')
    m=$(mark)
    ip -n "$ns" link set "$ns-c" down || fail "cannot take the client's link down"
    down=${EPOCHREALTIME/./}
    kill -9 "$client"
    wait "$client" 2>/dev/null
    client=''
    # The silence rule stops it 10 s after the client's last frame; 15 s for a busy machine.
    until_stop() { traced_since "$m" '^50 02 10 24 00 00 00 00$'; }
    wait_for 15 until_stop || fail "no stop for the vanished client's slew"
    secs=$(awk -v a="$(at_since "$m" '^50 02 10 24 00 00 00 00$')" -v b="$slew_at" 'BEGIN { printf "%.1f", a - b }')
    echo "vanished client's slew stopped after $secs s"
    below "$secs" 15 || fail "the vanished client's slew ran $secs s"
    # Keep-alive (5 s idle, probes 2 s apart) and the 10 s user time-out drop it some 11 s
    # after its last packet; 20 s for a busy machine.
    wait_for 20 logged "client 1 left" || fail "the vanished client's connection was kept"
    left=$(awk -v a="${EPOCHREALTIME/./}" -v b="$down" 'BEGIN { printf "%.1f", (a - b) / 1e6 }')
    echo "vanished client's connection dropped $left s after its link went down"
    below "$left" 20 || fail "the vanished client's connection was dropped only after $left s"
    traced_since "$m" '^54 ' && fail "Caelidor changed the tracking mode for the vanished client"
    logged "warning: tcp://$share_host:$share_port has no allow-list: anyone who can reach it may move the telescope" ||
        fail "no warning that anyone on the network may move the telescope"
    ;;

doors)
    logged 'anyone who can reach it' && fail "a share with allow-lists warned that anyone may move the telescope"
    # from SOURCE PORT HEX WANT: connects from SOURCE, sends the bytes, reads until WANT
    # bytes came or the connection ended; prints what came in hex, then "end" if it ended.
    from() {
        ip netns exec "$ns" python3 -c 'import socket, sys
source, port, data, want = sys.argv[1], int(sys.argv[2]), bytes.fromhex(sys.argv[3]), int(sys.argv[4])
s = socket.socket()
s.bind((source, 0))
s.settimeout(5)
s.connect(("10.232.0.1", port))
s.sendall(data)
got, ended = b"", False
try:
    while len(got) < want or want == 0:
        chunk = s.recv(64)
        if not chunk:
            ended = True
            break
        got += chunk
except ConnectionResetError:
    ended = True
print(got.hex(), "end" if ended else "open")' "$@"
    }
    hexof() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n'; }
    precise='^([0-9a-f]{2}){8}2c([0-9a-f]{2}){8}23 open$' # "XXXXXXXX,XXXXXXXX#" in hex
    m=$(($(mark) + 1)) # the frames after the last one traced
    # The address the list leaves out, twice: an "e" and a GOTO each time.
    for _ in 1 2; do
        got=$(from 10.232.0.3 "$share_port" "$(hexof eB1234,5678)" 0) || fail "the refused client could not connect at all"
        [ "$got" = " end" ] || fail "the refused address got \"$got\" instead of a closed connection"
    done
    # A fence: the allowed address's "e" is answered; had the other's come in, it would be on
    # the line before it.
    got=$(from 10.232.0.2 "$share_port" 65 18) || fail "the allowed client could not connect"
    [[ $got =~ $precise ]] || fail "the allowed address's \"e\" got \"$got\""
    # The simulator traces a frame once it has answered it.
    wait_for 5 traced_since "$m" '^65$' || fail "the allowed address's \"e\" is not in the trace"
    [ "$(count_since "$m" '^65$')" -eq 1 ] || fail "the refused address's \"e\" reached the line"
    traced_since "$m" '^42 ' && fail "the refused address's GOTO reached the line"
    [ "$(grep -c 'refused: 10.232.0.3 is not on the allow-list' "$tmp/err")" -eq 1 ] ||
        fail "the refused address was not logged exactly once"
    logged 'client .* (10.232.0.3' && fail "the refused address became a client"

    # A watcher from the address the moving door refuses: GOTO, precise GOTO, sync, slew,
    # tracking mode, cancel, then "e", whose answer must be all it gets.
    m=$(($(mark) + 1)) # the frames after the last one traced
    acts="$(hexof B1234,5678R1234,5678S1234,5678)5003100600f00000500211240900000054024d65"
    got=$(from 10.232.0.3 "$watch_port" "$acts" 18) || fail "the watcher could not connect"
    [[ $got =~ $precise ]] || fail "the watcher got \"$got\", not the one answer to its \"e\""
    wait_for 5 traced_since "$m" '^65$' || fail "the watcher's \"e\" is not in the trace"
    others=$(frames_since "$m" | cut -d' ' -f2- | grep -v -E '^(5A|65)$' | tr '\n' '|')
    [ -z "$others" ] || fail "the watcher's frames reached the line: $others"
    [ "$(count_since "$m" '^65$')" -eq 1 ] || fail "the watcher's \"e\" did not reach the line once"
    logged 'client [0-9]* may only read: its frame "B" acts on the mount' ||
        fail "the watcher's GOTO was not logged"
    echo "refused address closed unanswered; allowed and watcher answered; nothing acting on the line"
    ;;

old-1.2)
    wait_for 5 logged "hand control version 1.2" || fail "Caelidor did not read version 1.2"
    # The box that tells the user, over the main window: a second window named Caelidor.
    box_up() { box=$(xdotool search --onlyvisible --name '^Caelidor$' | grep -v -x "$window" | head -n1); [ -n "$box" ]; }
    wait_for 5 box_up || fail "no box told the user of version 1.2"
    # The box closes on the press; the release then goes to a window that is gone.
    xdotool key --window "$box" Return 2>/dev/null
    wait_for 5 eval '! box_up' || fail "the box did not close"
    # At 4.21 the same keys send a slew and its stop (release-stop).
    m=$(mark)
    xdotool keydown --window "$window" Up
    xdotool keyup --window "$window" Up
    wait_for 5 polls_since "$m" 2 || fail "Caelidor's poll stopped"
    traced_since "$m" '^5[04] ' && fail "Caelidor sent a slew or a tracking mode to hand control 1.2"

    exec 5<>"/dev/tcp/127.0.0.1/$share_port" || fail "cannot attach to the share"
    wait_for 5 logged "client 1 (.*) attached" || fail "Caelidor did not log the client's arrival"
    m=$(mark)
    # "e" every 200 ms for 6 s, each read given up after those 200 ms.
    answers=0
    for _ in $(seq 30); do
        printf e >&5
        read -r -t 0.2 -N 1 -u 5 _ && answers=$((answers + 1))
    done
    printf E >&5
    read -r -t 2 -N 10 -u 5 reply || reply=''
    echo "client's \"e\": $answers answers to 30; its \"E\": $reply"
    [ "$answers" -eq 0 ] || fail "the client got $answers answers to \"e\""
    traced_since "$m" '^65$' && fail "the client's \"e\" went to hand control 1.2"
    [[ $reply =~ ^[0-9A-F]{4},[0-9A-F]{4}#$ ]] || fail "the client's \"E\" got \"$reply\", not a position"
    logged "client 1 left" && fail "Caelidor dropped the client"
    check_poll "$m" "while a client asked \"e\""
    [ "$(xdotool search --onlyvisible --name '^Caelidor$' | wc -l)" -eq 1 ] || fail "the box came back"
    ;;

indi-1.6)
    DEVICE="Celestron GPS"
    getprop() { indi_getprop -1 -t 2 -p "$indi_port" "$DEVICE.$1" 2>/dev/null; }
    setprop() { indi_setprop -p "$indi_port" "$DEVICE.$1"; }
    export HOME=$tmp # the driver keeps its settings under $HOME/.indi: start from none
    indi_port=$(free_port)
    indiserver -p "$indi_port" -u "$tmp/indiserver" indi_celestron_gps >"$tmp/indi.log" 2>&1 &
    server=$!
    driver_up() { driver=$(pgrep -P "$server" | head -n 1); [ -n "$driver" ] && getprop CONNECTION.CONNECT >/dev/null; }
    wait_for 10 driver_up || fail "indiserver did not come up on port $indi_port"
    indi_listen "$indi_port" "$tmp/indi.xml"
    listener=$!
    m=$(mark)
    setprop CONNECTION_MODE.CONNECTION_TCP=On
    setprop "DEVICE_ADDRESS.ADDRESS;PORT=127.0.0.1;$share_port"
    # The optics of a NexStar 5i: INDI reports a fresh configuration's zero aperture as an error.
    setprop "TELESCOPE_INFO.TELESCOPE_APERTURE;TELESCOPE_FOCAL_LENGTH;GUIDER_APERTURE;GUIDER_FOCAL_LENGTH=125;1250;125;1250"
    setprop CONNECTION.CONNECT=On
    # Below 2.2 the driver waits 5 s for the variant ("v") no such hand control knows.
    wait_for 20 eval '[ "$(getprop CONNECTION.CONNECT)" = On ]' || fail "the driver did not connect through the share"
    # Below 2.2 it polls the 16-bit position, "E".
    polling=$(mark)
    wait_for 10 eval '[ "$(count_since "$polling" "^45$")" -ge 2 ]' || fail "the driver does not poll through the share"
    wait_for 10 polls_since "$polling" 12 || fail "Caelidor's poll stopped"
    logged 'client 1 asked "v" which hand control 1.6 does not answer: not sent, no answer' ||
        fail "Caelidor did not hold back the driver's \"v\""
    traced_since 1 '^76$' && fail "the driver's \"v\" went to hand control 1.6"
    echo "the driver's \"v\" held back; it polled $(count_since "$polling" '^45$') times"
    check_poll "$m" "while the driver connected and polled"
    ;;
esac
echo "PASS ($mode)"
