#!/usr/bin/env python3
"""A stand-in for the game on the launcher's remote-control link, written from the protocol's
description: each frame is a 16-bit big-endian header (message id << 2 | n), the body length in
n bytes (big-endian, n from 0 to 3) and the body. Strings are a 16-bit byte count and UTF-8.

Every frame it receives goes to the transcript as "frame <id> <hex of the whole frame>", and
what it understood as further lines; the test compares both with frames worked out by hand.

    fake_game.py parts --port P --part NAME --out FILE

Started by the launcher as the game itself (a copy of this script where GAME_EXECUTABLE
points), it takes the game's command line instead; see launched().
"""
import argparse
import os
import socket
import struct
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
from peer_descriptors import open_descriptors  # noqa: E402  (beside this script)

GET_PARTS_LIST, PARTS_LIST = 1501, 1502
DOWNLOAD_PART, GET_PART_INFO, PART_INFO = 1503, 1506, 1508
GET_SPEED, CURRENT_SPEED, SET_SPEED, ERROR = 1510, 1511, 1512, 1513


def frame(message_id, body=b""):
    size = len(body)
    n = 0 if size == 0 else 1 if size < 0x100 else 2 if size < 0x10000 else 3
    length = size.to_bytes(n, "big") if n else b""
    return struct.pack(">H", (message_id << 2) | n) + length + body


def string(text):
    data = text.encode("utf-8")
    return struct.pack(">H", len(data)) + data


class Link:
    def __init__(self, port, out):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=30)
        self.buffer = b""
        self.out = out

    def send(self, message_id, body=b""):
        self.sock.sendall(frame(message_id, body))

    def _need(self, count):
        while len(self.buffer) < count:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise EOFError("link closed")
            self.buffer += chunk

    def receive(self):
        self._need(2)
        header = struct.unpack(">H", self.buffer[:2])[0]
        n = header & 3
        self._need(2 + n)
        size = int.from_bytes(self.buffer[2:2 + n], "big") if n else 0
        self._need(2 + n + size)
        whole = self.buffer[:2 + n + size]
        self.buffer = self.buffer[2 + n + size:]
        message_id = header >> 2
        self.out.write("frame %d %s\n" % (message_id, whole.hex()))
        return message_id, whole[2 + n:]


def read_string(body, offset):
    size = struct.unpack(">H", body[offset:offset + 2])[0]
    return body[offset + 2:offset + 2 + size].decode("utf-8"), offset + 2 + size


def parts(args, out):
    link = Link(args.port, out)
    link.send(GET_PARTS_LIST)
    message_id, body = link.receive()
    assert message_id == PARTS_LIST, message_id
    count = struct.unpack(">H", body[:2])[0]
    offset = 2
    for _ in range(count):
        name, offset = read_string(body, offset)
        out.write("part %s %d\n" % (name, body[offset]))
        offset += 1

    link.send(GET_PART_INFO, string("no-such-part"))
    message_id, body = link.receive()
    out.write("unknown-part-reply %d %d\n" % (message_id, body[0]))

    link.send(DOWNLOAD_PART, string(args.part))
    deadline = time.time() + 60
    while time.time() < deadline:
        message_id, body = link.receive()
        if message_id == ERROR:
            out.write("error %d\n" % body[0])
            break
        assert message_id == PART_INFO, message_id
        name, offset = read_string(body, 0)
        state = body[offset]
        percent = struct.unpack(">f", body[offset + 1:offset + 5])[0]
        out.write("progress %s %d %.1f\n" % (name, state, percent))
        if state == 2:
            break

    link.send(GET_PART_INFO, string(args.part))
    message_id, body = link.receive()
    name, offset = read_string(body, 0)
    out.write("info %s %d %.1f\n" % (name, body[offset], struct.unpack(">f", body[offset + 1:offset + 5])[0]))

    for level in range(1, 11):
        link.send(SET_SPEED, struct.pack(">b", level))
        link.send(GET_SPEED)
        message_id, body = link.receive()
        assert message_id == CURRENT_SPEED, message_id
        out.write("speed %d %d\n" % (level, struct.unpack(">b", body[:1])[0]))
    out.write("done\n")


def launched(argv):
    """Run as the game itself (GAME_EXECUTABLE points at a copy of this script): records its
    command line and open descriptors in "game-runs.txt" beside it, talks to the sound proxy
    and to the remote-control server, then exits with the code "exit-codes" beside it lists
    for this run (0 when none)."""
    here = os.path.dirname(os.path.abspath(argv[0]))
    runs_file = os.path.join(here, "game-runs.txt")
    run = 1
    if os.path.exists(runs_file):
        with open(runs_file) as previous:
            run = 1 + sum(1 for line in previous if line.startswith("run "))
    descriptors = open_descriptors()
    options = dict(a[2:].split("=", 1) for a in argv[1:] if a.startswith("--") and "=" in a)
    with open(runs_file, "a", buffering=1) as out:
        out.write("run %d\n" % run)
        out.write("argv %s\n" % "\x1f".join(argv))
        out.write("fds %s\n" % " ".join(descriptors))
        try:
            # An engine that is on its way out says "zudShutDown|": connect again, which
            # starts the next one.
            for attempt in range(3):
                sound = socket.create_connection(("127.0.0.1", int(options["zud-client-port"])), timeout=20)
                sound.sendall(b"hello-%d|" % run)
                sound.sendall(b"play(%d)|" % run)
                heard = b""
                while b"zudShutDown|" not in heard and not (
                        b"zudIsUp|" in heard and (b"echo:" in heard) and (b"play(%d)|" % run) in heard):
                    chunk = sound.recv(4096)
                    if not chunk:
                        break
                    heard += chunk
                if b"zudShutDown|" not in heard:
                    break
                sound.close()
            out.write("heard %s\n" % heard.decode("utf-8", "replace"))
            remote = Link(int(options["update-server-port"]), out)
            remote.send(GET_PARTS_LIST)
            message_id, body = remote.receive()
            out.write("parts-list-reply %d\n" % message_id)
            sound.close()
        except Exception as error:
            out.write("failed %r\n" % (error,))
    codes = []
    codes_file = os.path.join(here, "exit-codes")
    if os.path.exists(codes_file):
        with open(codes_file) as text:
            codes = text.read().split()
    return int(codes[run - 1]) if run <= len(codes) else 0


def main():
    if any(a.startswith("--update-server-port=") for a in sys.argv[1:]):
        return launched(sys.argv)
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["parts"])
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--part", default="")
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    with open(args.out, "w", buffering=1) as out:
        try:
            parts(args, out)
        except Exception as error:  # the transcript says how far it got
            out.write("failed %r\n" % (error,))
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
