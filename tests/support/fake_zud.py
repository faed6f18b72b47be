#!/usr/bin/env python3
"""A stand-in for the sound engine: connects to the proxy's engine port given as
--zud-engine-port=P, answers every chunk it receives with "echo:" and the chunk, and ends on
the quit command or when the proxy hangs up. Everything it receives is appended, as it came,
to "zud-received.txt" beside this script, its command line and open descriptors to
"zud-argv.txt"."""
import os
import socket
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
from peer_descriptors import open_descriptors  # noqa: E402  (beside this script)

QUIT = b"0=>Quit()|"


def main():
    here = os.path.dirname(os.path.abspath(sys.argv[0]))
    descriptors = open_descriptors()
    with open(os.path.join(here, "zud-argv.txt"), "a") as out:
        out.write("\x1f".join(sys.argv[1:]) + "\n")
        out.write("fds " + " ".join(descriptors) + "\n")
    port = next(int(a.split("=", 1)[1]) for a in sys.argv[1:] if a.startswith("--zud-engine-port="))
    sock = socket.create_connection(("127.0.0.1", port), timeout=30)
    seen = b""
    with open(os.path.join(here, "zud-received.txt"), "ab", buffering=0) as received:
        while True:
            chunk = sock.recv(4096)
            if not chunk:
                return 0
            received.write(chunk)
            seen += chunk
            if QUIT in seen:
                return 0
            sock.sendall(b"echo:" + chunk)


if __name__ == "__main__":
    sys.exit(main())
