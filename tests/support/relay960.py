#!/usr/bin/python3
"""A serial line at 9600 baud between two programs: opens the pseudo-terminal LINK (the
hand control's side) and makes a new one, linked at NEW (the program's side), and passes
bytes both ways at 960 bytes a second each way, as the RS232 line does; what arrives
faster waits in the relay, as in a USB adapter's FIFO or a TCP bridge's buffer.

usage: relay960.py LINK NEW
"""
import os
import select
import sys
import termios
import time
import tty

RATE = 960.0


def raw(fd):
    tty.setraw(fd)
    attrs = termios.tcgetattr(fd)
    attrs[3] &= ~termios.ECHO
    termios.tcsetattr(fd, termios.TCSANOW, attrs)


def main():
    link, new = sys.argv[1], sys.argv[2]
    hand = os.open(link, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    raw(hand)
    master, slave = os.openpty()
    raw(slave)
    os.set_blocking(master, False)
    if os.path.lexists(new):
        os.unlink(new)
    os.symlink(os.ttyname(slave), new)
    # Held open so the program's side never hangs up between its opens.
    # Each direction: bytes waiting, and the time its next byte may leave.
    ways = {master: [hand, bytearray(), 0.0], hand: [master, bytearray(), 0.0]}
    while True:
        now = time.monotonic()
        wait = 0.5
        for src, way in ways.items():
            dst, pending, next_at = way
            if pending:
                # Paced from the time the first byte waited: no drift from late wake-ups.
                due = max(0, min(len(pending), int((now - next_at) * RATE) + 1)) if now >= next_at else 0
                if due:
                    try:
                        n = os.write(dst, bytes(pending[:due]))
                    except BlockingIOError:
                        n = 0
                    except OSError:
                        n = len(pending)  # the other side is gone: the line drops them
                    del pending[:n]
                    way[2] = next_at + n / RATE
                if pending:
                    wait = min(wait, max(0.0005, way[2] - now))
        readable, _, _ = select.select(list(ways), [], [], wait)
        now = time.monotonic()
        for src in readable:
            try:
                data = os.read(src, 65536)
            except (BlockingIOError, OSError):
                data = b''
            if data:
                way = ways[src]
                if not way[1]:
                    way[2] = max(way[2], now)
                way[1] += data


if __name__ == '__main__':
    main()
