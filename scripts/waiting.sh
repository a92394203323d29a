# Sourced by the scripts that drive the real programs (tests, report, screenshot): waiting
# on what can be read back from them, and a free port for them to listen on.

# wait_for SECONDS COMMAND...: retries the command every 50 ms until it succeeds, for at
# most that long however long each try takes (an INDI query may take two seconds).
wait_for() {
    local deadline=$((${EPOCHREALTIME/./} + $1 * 1000000))
    shift
    until "$@"; do
        ((${EPOCHREALTIME/./} < deadline)) || { echo "timed out waiting for: $*" >&2; return 1; }
        sleep 0.05
    done
}

# A TCP port on the loopback that nothing listens on now.
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
