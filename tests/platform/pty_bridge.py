#!/usr/bin/env python3
"""A Linux pseudo-terminal whose far end is a TCP connection, for a Windows program under
Wine: Wine opens the terminal as a COM port, the test holds the TCP side as the line's
other end. Prints "PTY-PATH PORT" once both are ready. Bytes flow both ways unchanged;
when the TCP side closes, the terminal hangs up (its master closes) and the bridge ends.
The slave stays open meanwhile, so the COM port may close and open again."""
import os
import select
import socket
import sys
import tty

master, slave = os.openpty()
tty.setraw(slave)
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(1)
print(os.ttyname(slave), listener.getsockname()[1], flush=True)
peer, _ = listener.accept()
listener.close()
peer.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
while True:
    ready, _, _ = select.select([master, peer], [], [])
    if peer in ready:
        data = peer.recv(65536)
        if not data:
            break
        os.write(master, data)
    if master in ready:
        try:
            data = os.read(master, 65536)
        except OSError:  # no slave open just now: nothing to read
            continue
        peer.sendall(data)
os.close(slave)
os.close(master)
sys.exit(0)
