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

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/waiting.sh"

# gone PID: the process has ended (or is a zombie waiting to be reaped).
gone() { [ ! -e "/proc/$1" ] || [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" = Z ]; }

# indi_listen PORT FILE: in the background ($! its process), a client of the indiserver on
# PORT that writes to FILE everything the server sends it: every message of the driver,
# errors included.
indi_listen() {
    python3 -c 'import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
s.sendall(b"<getProperties version=\"1.7\"/>")
out = open(sys.argv[2], "wb")
while data := s.recv(65536):
    out.write(data)
    out.flush()' "$1" "$2" &
}

# driver_messages FILE: every message the driver sent its clients, from a listener's XML.
driver_messages() {
    python3 -c 'import re, sys
for m in re.finditer(r"\smessage=\"([^\"]*)\"", open(sys.argv[1], errors="replace").read()):
    print(m.group(1))' "$1" 2>/dev/null
}
