#!/usr/bin/python3
"""Another program holding loopback ports: port_holder.py STATE PORT... listens on every port it
can bind, writes one line per port into STATE (whole or not at all): "PORT held", or "PORT busy"
when yet another program holds it, then prints each connection it is given."""
import os
import select
import signal
import socket
import sys


def main():
    state, ports = sys.argv[1], [int(port) for port in sys.argv[2:]]
    held, lines = [], []
    for port in ports:
        sock = socket.socket()
        # A connection of an earlier test left in TIME_WAIT on the port does not hold it.
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            sock.bind(("127.0.0.1", port))
            sock.listen(8)
            held.append(sock)
            lines.append("%d held" % port)
        except OSError:
            sock.close()
            lines.append("%d busy" % port)
    with open(state + ".part", "w") as out:
        out.write("\n".join(lines) + "\n")
    os.rename(state + ".part", state)
    while held:
        for sock in select.select(held, [], [])[0]:
            sock.accept()[0].close()
            print("accepted on", sock.getsockname()[1], flush=True)
    signal.pause()


if __name__ == "__main__":
    main()
