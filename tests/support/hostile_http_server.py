#!/usr/bin/env python3
"""An HTTP server on 127.0.0.1 that answers like a broken or hostile one.

usage: hostile_http_server.py PORT

  /endless          200, no length, bytes for ever as fast as they are taken
  /announced/N/M    200, "Content-Length: N", then M bytes (M may be larger than N)
  /trickle          200, no length, 2 bytes a second for ever
Every request is logged to stdout as "GET <path>".
"""
import http.server
import socketserver
import sys
import time

BLOCK = b"x" * 65536


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_GET(self):
        print("GET " + self.path, flush=True)
        parts = self.path.strip("/").split("/")
        try:
            if parts[0] == "endless":
                self.head(None)
                while True:
                    self.wfile.write(BLOCK)
            elif parts[0] == "announced" and len(parts) == 3:
                announced, sent = int(parts[1]), int(parts[2])
                self.head(announced)
                while sent > 0:
                    self.wfile.write(BLOCK[:min(sent, len(BLOCK))])
                    sent -= min(sent, len(BLOCK))
            elif parts[0] == "trickle":
                self.head(None)
                while True:
                    self.wfile.write(b"ab")
                    self.wfile.flush()
                    time.sleep(1)
            else:
                self.send_error(404)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def head(self, length):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if length is not None:
            self.send_header("Content-Length", str(length))
        self.end_headers()


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


if __name__ == "__main__":
    Server(("127.0.0.1", int(sys.argv[1])), Handler).serve_forever()
