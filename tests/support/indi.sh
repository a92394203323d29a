# Sourced by the scripts that run INDI's Celestron driver (Debian's indi-bin) as a client.

# require_tools TOOL...: skips the test (status 77) with a message when a tool is missing.
require_tools() {
    local tool
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null; then
            echo "SKIP: $tool is not installed (indiserver and its tools: Debian package" \
                "indi-bin; Xvfb: xvfb; xdotool: xdotool)"
            exit 77
        fi
    done
}

# adopt_orphans "$0" "$@": indiserver leaves its driver behind when it ends; the
# script runs again as a child subreaper (Linux prctl 36), so it reaps the driver, not init.
adopt_orphans() {
    [ -n "${INDI_REAPER:-}" ] && return
    export INDI_REAPER=1
    exec python3 -c 'import ctypes, os, sys
ctypes.CDLL(None).prctl(36, 1, 0, 0, 0)
os.execvp("bash", ["bash"] + sys.argv[1:])' "$@"
}

# wait_until SECONDS COMMAND...: retries the command every 50 ms until it succeeds, for at
# most that long however long each try takes (an INDI query may take two seconds).
wait_until() {
    local deadline=$((${EPOCHREALTIME/./} + $1 * 1000000))
    shift
    until "$@"; do
        ((${EPOCHREALTIME/./} < deadline)) || { echo "timed out waiting for: $*" >&2; return 1; }
        sleep 0.05
    done
}

# gone PID: the process has ended (or is a zombie waiting to be reaped).
gone() { [ ! -e "/proc/$1" ] || [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" = Z ]; }

# driver_messages FILE: every message the driver sent its clients, from a listener's XML.
driver_messages() {
    python3 -c 'import re, sys
for m in re.finditer(r"\smessage=\"([^\"]*)\"", open(sys.argv[1], errors="replace").read()):
    print(m.group(1))' "$1" 2>/dev/null
}
