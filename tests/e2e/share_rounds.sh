#!/bin/bash
# Sharing, second round: no program's slew outlives it, no answer reaches the wrong
# program, no watcher holds up a stop. The real Caelidor under a private X server, the
# simulator as its hand control, raw TCP clients through the share, the simulator's trace
# as the line.
#   share_rounds.sh BUILD-DIR MODE
# MODE:
#   slew-cancel-leave  a program slews, sends "M" and leaves: a stop reaches the line and
#                      the mount stands still
#   watchers           four watchers on a read-only door flood motor-version reads with
#                      the hand control 300 ms late: a moving program's zero-rate stop
#                      reaches the line within 1.5 s, Caelidor's polls keep going
#   late-answer        the hand control 150 ms late and never answering "e": one
#                      program's "e" is given up, another's "E" gets the answer to its "E"
#   pipelined-stop     a slew, 32 "Z" and the zero-rate stop in one write: a stop reaches
#                      the line, or the program is let go before anything of it does
#   bad-share          a wrong --share value: status 2, its one-line reason first (then the
#                      usage, as for every wrong option), before any window
set -u
build=${1:?usage: share_rounds.sh BUILD-DIR MODE}
mode=${2:?usage: share_rounds.sh BUILD-DIR MODE}

source "$(dirname "$0")/../support/indi.sh"
case $mode in
slew-cancel-leave | pipelined-stop) sim_options=(--version 4.21 --track 0) ;;
watchers) sim_options=(--version 4.21 --track 0 --delay 300) ;;
late-answer) sim_options=(--version 4.21 --delay 150 --ignore e) ;;
bad-share)
    # Offscreen: a window the program wrongly opens keeps it running, and the time-out shows it.
    status=0
    for value in 'tcp://x:0' 'tcp://scope' 'serial:/dev/ttyS0'; do
        err=$(mktemp)
        out=$(QT_QPA_PLATFORM=offscreen timeout 10 "$build/caelidor" --share "$value" 2>"$err" </dev/null)
        code=$?
        first=$(head -n 1 "$err")
        echo "--share '$value': status $code, first line on standard error: $first"
        if [ "$code" -ne 2 ] || [[ $first != "caelidor: --share: \"$value\": "* ]] || [ -n "$out" ]; then
            echo "FAIL (bad-share): --share '$value' gave status $code (2 wanted), and its first line on standard error should name the option and the value"
            [ "$code" -eq 124 ] && echo "  the program was still running after 10 s"
            status=1
        fi
        rm -f "$err"
    done
    [ "$status" -eq 0 ] && echo "PASS ($mode)"
    exit "$status"
    ;;
*) echo "unknown mode $mode"; exit 2 ;;
esac
require_tools Xvfb xdotool python3

ulimit -c 0
source "$(dirname "$0")/../../scripts/xsession.sh"

fail() {
    echo "FAIL ($mode): $*"
    echo "--- line (last frames)"; grep ' rx ' "$tmp/trace" | tail -n 30
    echo "--- Caelidor's standard error"; tail -n 30 "$tmp/err"
    exit 1
}
logged() { grep -q -- "$1" "$tmp/err"; }

share_port=$(free_port)
share_value="tcp://127.0.0.1:$share_port"
if [ "$mode" = watchers ]; then
    watch_port=$(free_port)
    share_value="$share_value,tcp://127.0.0.1:$watch_port?read-only"
fi

# --- Caelidor connected to the hand control, sharing it.
start_session 1024x768
# A copy of the program in a folder of its own: its settings file is written beside it.
cp "$build/caelidor" "$tmp/caelidor"
CAELIDOR_SHARE="$share_value" "$tmp/caelidor" 2>"$tmp/err" &
app=$!
pids+=("$app")
window=$(timeout 10 xdotool search --sync --onlyvisible --name '^Caelidor$' | head -n1)
[ -n "$window" ] || fail "no window came up"
connect_window "$window" || fail "the connect button brought no poll"
wait_for 5 logged "listening on 127.0.0.1:$share_port" || fail "Caelidor does not listen on 127.0.0.1:$share_port"

# The clients, with the trace read as the line: each frame's time on the simulator's clock
# (the monotonic clock from the trace's start) and its answer. Every wait is for a fact in
# the trace or on a socket, with a deadline.
cat >"$tmp/clients.py" <<'EOF'
import re, socket, statistics, sys, threading, time

trace_path, mode, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
LINE = re.compile(r'^\s*([0-9.]+) rx ((?:[0-9A-F]{2} )*[0-9A-F]{2}) ".*?" -> (.*)$')

def trace():
    """The frames on the line so far: (seconds, frame hex, reply hex or None)."""
    frames = []
    with open(trace_path, errors="replace") as f:
        for line in f:
            m = LINE.match(line)
            if m:
                reply = re.match(r'((?:[0-9A-F]{2} )*[0-9A-F]{2}) "', m.group(3))
                frames.append((float(m.group(1)), m.group(2), reply.group(1) if reply else None))
    return frames

def trace_start():
    with open(trace_path) as f:
        return float(re.search(r"trace starts at ([0-9.]+) s", f.readline()).group(1))

def wait_trace(since, match, within):
    """The first frame from index `since` on that `match` accepts, waiting up to `within` s."""
    deadline = time.monotonic() + within
    while True:
        frames = trace()
        for i in range(since, len(frames)):
            if match(frames[i][1]):
                return i, frames[i]
        if time.monotonic() > deadline:
            return None, None
        time.sleep(0.02)

def recv_exactly(s, n, within):
    s.settimeout(within)
    got = b""
    try:
        while len(got) < n:
            chunk = s.recv(n - len(got))
            if not chunk:
                break
            got += chunk
    except (socket.timeout, ConnectionResetError):
        pass
    return got

def fail(why):
    print("FAIL: " + why, flush=True)
    sys.exit(1)

def connect(p):
    s = socket.create_connection(("127.0.0.1", p), timeout=5)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s

SLEW = bytes.fromhex("50 02 10 24 09 00 00 00")   # azimuth, fixed rate 9: 4 degrees/s
STOP = bytes.fromhex("50 02 10 24 00 00 00 00")   # its zero rate
# The azimuth's zero rate, of either kind and direction.
AZIMUTH_STOP = re.compile(r"^50 02 10 2[45] 00 00 00 00$|^50 03 10 0[67] 00 00 00 00$")
def azimuth_stop(f): return AZIMUTH_STOP.match(f) is not None
def hexof(b): return " ".join("%02X" % c for c in b)

def position_after(index, within):
    """The Z answers on the line after frame `index`, over `within` seconds."""
    frames = trace()
    start = frames[index][0] if index is not None and index < len(frames) else 0
    deadline = time.monotonic() + within + 5
    while True:
        frames = trace()
        zs = [(t, r) for t, f, r in frames[index + 1:] if f == "5A" and r]
        if zs and zs[-1][0] - zs[0][0] >= within:
            return zs
        if time.monotonic() > deadline:
            return zs
        time.sleep(0.05)

if mode == "slew-cancel-leave":
    mark = len(trace())
    s = connect(port)
    s.sendall(SLEW)
    if recv_exactly(s, 1, 5) != b"#": fail("the slew was not answered")
    s.sendall(b"M")
    if recv_exactly(s, 1, 5) != b"#": fail('"M" was not answered')
    i, _ = wait_trace(mark, lambda f: f == "4D", 5)
    if i is None: fail('"M" is not on the line')
    s.close()
    left = time.monotonic()
    j, stop = wait_trace(i + 1, azimuth_stop, 5)
    zs = position_after(j if j is not None else i, 1.5)
    moved = sorted(set(r for _, r in zs))
    if j is None:
        fail("no stop reached the line in 5 s after the program left; the position went %s"
             % " -> ".join(moved[:1] + moved[-1:]))
    print("stop %s on the line %.0f ms after the program left"
          % (stop[1], (trace_start() + stop[0] - left) * 1000))
    if len(moved) != 1: fail("the mount kept moving after the stop: " + ", ".join(moved))
    print("the mount stands at %s" % moved[0])

elif mode == "watchers":
    watch_port, tries = int(sys.argv[4]), 5
    READ = bytes.fromhex("50 01 10 FE 00 00 00 02")  # the azimuth motor's version
    done = threading.Event()
    answered = [0] * 4
    def watcher(n):
        w = connect(watch_port)
        while not done.is_set():
            w.sendall(READ * 32)
            got = recv_exactly(w, 3 * 32, 60)
            answered[n] += len(got) // 3
            if len(got) < 3 * 32: break
        w.close()
    threads = [threading.Thread(target=watcher, args=(n,), daemon=True) for n in range(4)]
    mover = connect(port)
    latencies, phase = [], len(trace())
    for attempt in range(tries):
        mark = len(trace())
        mover.sendall(SLEW)
        if recv_exactly(mover, 1, 30) != b"#": fail("try %d: the slew was not answered in 30 s" % attempt)
        # The first slew before the flood, the others in it.
        if attempt == 0:
            for t in threads: t.start()
        # The watchers keep the line busy: four of their reads on it since the slew.
        seen = 0
        i = mark
        while seen < 4:
            i, _ = wait_trace(i, lambda f: f == hexof(READ), 30)
            if i is None: fail("the watchers' reads do not reach the line")
            seen, i = seen + 1, i + 1
        mark = len(trace())
        sent = time.monotonic()
        mover.sendall(STOP)
        j, stop = wait_trace(mark, lambda f: f == hexof(STOP), 15)
        if j is None:
            print("try %d: the stop was not on the line 15 s after it was sent" % attempt)
            latencies.append(15.0)
            break
        latencies.append(trace_start() + stop[0] - sent)
        print("try %d: the stop on the line %.0f ms after it was sent" % (attempt, latencies[-1] * 1000))
        # Later than that, it may have been the stop the share sends for a silent program.
        if latencies[-1] > 1.5: break
        if recv_exactly(mover, 1, 30) != b"#": fail("try %d: the stop was not answered" % attempt)
    done.set()
    frames = trace()[phase:]
    polls = [t for t, f, _ in frames if f == "5A"]
    gaps = sorted(round((b - a) * 1000) for a, b in zip(polls, polls[1:]))
    print("a moving program's stop behind four flooding watchers: median %.0f ms, worst %.0f ms over %d tries"
          % (statistics.median(latencies) * 1000, max(latencies) * 1000, len(latencies)))
    print("watchers' reads answered: %s" % answered)
    if gaps:
        print("Caelidor's poll meanwhile: median %d ms, worst %d ms over %d intervals"
              % (statistics.median(gaps), gaps[-1], len(gaps)))
    if max(latencies) > 1.5: fail("a moving program's stop took %.1f s to reach the line" % max(latencies))
    if len(gaps) < 10: fail("only %d poll intervals while the watchers flooded" % len(gaps))
    # Behind at most one other frame and its 300 ms answer, a tick missed at worst.
    if gaps[-1] > 2000: fail("a poll interval of %d ms while the watchers flooded" % gaps[-1])

elif mode == "late-answer":
    POSITION = re.compile(rb"^[0-9A-F]{4},[0-9A-F]{4}#$")
    for attempt in range(2):
        mark = len(trace())
        a = connect(port)
        a.sendall(b"e")
        i, _ = wait_trace(mark, lambda f: f == "65", 10)
        if i is None: fail('try %d: the first program\'s "e" is not on the line' % attempt)
        b = connect(port)
        b.sendall(b"E")
        got = recv_exactly(b, 10, 15)
        j, e_frame = wait_trace(i + 1, lambda f: f == "45", 5)
        if j is None: fail('try %d: the second program\'s "E" is not on the line' % attempt)
        polls = [r for _, f, r in trace()[i + 1:] if f == "5A"]
        print('try %d: the second program\'s "E" got "%s"; the line answered its "E" with %s; '
              'the polls meanwhile with %s' % (attempt, got.decode(errors="replace"), e_frame[2],
                                              ", ".join(sorted(set(polls))) or "nothing"))
        if not POSITION.match(got): fail('try %d: "E" got %r, not XXXX,XXXX#' % (attempt, got))
        if hexof(got) != e_frame[2]:
            fail('try %d: "E" got %r, not the answer the hand control gave to it (%s)'
                 % (attempt, got, e_frame[2]))
        a.setblocking(False)
        try:
            stray = a.recv(64)
        except BlockingIOError:
            stray = b""
        if stray: fail('try %d: the program whose "e" was given up got %r' % (attempt, stray))
        a.close(); b.close()
    print('a given-up "e" leaves the next program\'s "E" its own answer')

elif mode == "pipelined-stop":
    mark = len(trace())
    s = connect(port)
    s.sendall(SLEW + b"Z" * 32 + STOP)
    wrote = time.monotonic()
    i, _ = wait_trace(mark, lambda f: f == hexof(SLEW), 5)
    if i is None:
        # Let go at once for the burst: then nothing of it may reach the line, ever.
        closed = recv_exactly(s, 1, 1) == b""
        late, _ = wait_trace(mark, lambda f: f == hexof(SLEW), 2)
        if not closed or late is not None:
            fail("the slew is not on the line and the program was not let go")
        zs = position_after(len(trace()) - 1, 1.5)
        moved = sorted(set(r for _, r in zs))
        if len(moved) != 1: fail("the mount moved though no slew was sent: " + ", ".join(moved))
        print("let go for the burst before any of its frames reached the line; the mount stays at " + moved[0])
        sys.exit(0)
    # Well before the 10 s silence rule could send one.
    j, stop = wait_trace(i + 1, azimuth_stop, 5)
    got = recv_exactly(s, 1 + 32 * 10 + 1, 1 if j is None else 5)
    if j is None:
        fail("no stop reached the line in 5 s; the program got %d answer bytes and is %s"
             % (len(got), "still connected" if len(got) >= 321 else "waiting"))
    print("stop %s on the line %.0f ms after the write; the program got %d of 322 answer bytes"
          % (stop[1], (trace_start() + stop[0] - wrote) * 1000, len(got)))
    zs = position_after(j, 1.5)
    moved = sorted(set(r for _, r in zs))
    if len(moved) != 1: fail("the mount kept moving after the stop: " + ", ".join(moved))
EOF

case $mode in
watchers) python3 "$tmp/clients.py" "$tmp/trace" "$mode" "$share_port" "$watch_port" || fail "see above" ;;
*) python3 "$tmp/clients.py" "$tmp/trace" "$mode" "$share_port" || fail "see above" ;;
esac
kill -0 "$app" 2>/dev/null || fail "Caelidor is gone"
echo "PASS ($mode)"
