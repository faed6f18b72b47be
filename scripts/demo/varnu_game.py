#!/usr/bin/python3
"""The demo game, started by the launcher's Play (its bundle executable links here). It plays a
sound through the launcher's sound proxy, then asks the launcher's remote-control server for its
optional music part and lowers the download speed, and tells what happens on its standard output
and in "varnu-game.log" in the launcher's working folder:

    Varnu --lang=en --zud-client-port=8081 --update-server-port=4242
"""
import os
import socket
import struct
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
HERE = os.path.dirname(os.path.realpath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tests", "support"))
from fake_game import (CURRENT_SPEED, DOWNLOAD_PART, ERROR, GET_PARTS_LIST, GET_SPEED,  # noqa: E402
                       PART_INFO, PARTS_LIST, SET_SPEED, Link, read_string, string)

PART = "music"
SPEED = 5


class Transcript:
    """Frames go to the log only; say() shows a line on standard output too."""

    def __init__(self, path):
        self.file = open(path, "a", buffering=1)

    def write(self, text):
        self.file.write(text)

    def say(self, text):
        line = "[Varnu demo] %s" % text
        print(line, flush=True)
        self.file.write(line + "\n")


def sound(port, out):
    with socket.create_connection(("127.0.0.1", port), timeout=20) as link:
        link.sendall(b"play(theme)|")
        heard = b""
        while b"echo:" not in heard or b"play(theme)|" not in heard:
            chunk = link.recv(4096)
            if not chunk:
                break
            heard += chunk
        out.say("sound engine answered through the proxy: %s" % heard.decode("utf-8", "replace"))


def remote_control(port, out):
    link = Link(port, out)
    link.send(GET_PARTS_LIST)
    message_id, body = link.receive()
    assert message_id == PARTS_LIST, message_id
    count = struct.unpack(">H", body[:2])[0]
    offset, parts = 2, []
    for _ in range(count):
        name, offset = read_string(body, offset)
        parts.append("%s(state %d)" % (name, body[offset]))
        offset += 1
    out.say("parts: %s" % ", ".join(parts))

    link.send(SET_SPEED, struct.pack(">b", SPEED))
    link.send(GET_SPEED)
    message_id, body = link.receive()
    assert message_id == CURRENT_SPEED, message_id
    out.say("download speed set to %d, launcher says %d" % (SPEED, struct.unpack(">b", body[:1])[0]))

    link.send(DOWNLOAD_PART, string(PART))
    deadline = time.time() + 120
    while time.time() < deadline:
        message_id, body = link.receive()
        if message_id == ERROR:
            out.say("download of %s refused, error %d" % (PART, body[0]))
            return False
        if message_id != PART_INFO:
            continue
        name, offset = read_string(body, 0)
        state = body[offset]
        percent = struct.unpack(">f", body[offset + 1:offset + 5])[0]
        out.say("part %s state %d %.0f%%" % (name, state, percent))
        if name == PART and state == 2:
            out.say("part %s is up to date" % PART)
            return True
    return False


def main():
    options = dict(a[2:].split("=", 1) for a in sys.argv[1:] if a.startswith("--") and "=" in a)
    out = Transcript("varnu-game.log")
    out.say("started in %s with %s" % (os.getcwd(), " ".join(sys.argv[1:])))
    try:
        sound(int(options["zud-client-port"]), out)
        done = remote_control(int(options["update-server-port"]), out)
    except Exception as error:  # the log says how far it got
        out.say("failed: %r" % (error,))
        return 1
    out.say("ending" if done else "ending without the part")
    return 0 if done else 1


if __name__ == "__main__":
    sys.exit(main())
