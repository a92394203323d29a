#!/usr/bin/env python3
"""Times a client's precise position request ("e") from its send to its whole answer
("XXXXXXXX,XXXXXXXX#", 18 bytes) over raw TCP, as a planetarium program's driver sees it:
through Caelidor's share, or straight to the simulator's --tcp port.
    share_latency.py HOST PORT COUNT
Prints each round trip in milliseconds, one a line."""

import socket
import sys
import time

ANSWER = 18
# Between requests: a driver asks about once a second; this is faster, but still leaves
# the line idle between two requests, as a driver does.
PAUSE = 0.05


def main():
    host, port, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    with socket.create_connection((host, port), timeout=5) as s:
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        for _ in range(count):
            start = time.perf_counter()
            s.sendall(b"e")
            answer = b""
            while len(answer) < ANSWER:
                data = s.recv(ANSWER - len(answer))
                if not data:
                    sys.exit("the connection closed before the answer")
                answer += data
            elapsed = time.perf_counter() - start
            if not answer.endswith(b"#") or answer[8:9] != b",":
                sys.exit(f"not a position answer: {answer!r}")
            print(f"{elapsed * 1000:.3f}")
            time.sleep(PAUSE)


if __name__ == "__main__":
    main()
