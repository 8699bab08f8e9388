#!/usr/bin/python3 -I
"""Test stand-in for the event server's chat page.

Answers every GET with one small page and appends the request target, exactly
as it arrived, as one line to the log file, so tests can check the address the
program asked for.
"""
import argparse
import http.server
import os
import sys

PAGE = (
    b"<!DOCTYPE html>\n"
    b'<html lang="es"><head><meta charset="utf-8"><title>VLChat</title>'
    # An inline icon keeps the browser from asking for /favicon.ico.
    b'<link rel="icon" href="data:,"></head>\n'
    b"<body><h1>VLChat</h1><p>Chat del evento</p></body></html>\n"
)


class Handler(http.server.BaseHTTPRequestHandler):
    def version_string(self):
        return "VLChat"

    def do_GET(self):
        # http.server decoded the request line as Latin-1: encoding it back
        # gives the bytes on the wire. One O_APPEND write per line keeps
        # concurrent requests' lines whole.
        line = (self.path + "\n").encode("latin-1")
        fd = os.open(self.server.request_log, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o600)
        try:
            os.write(fd, line)
        finally:
            os.close(fd)
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(PAGE)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(PAGE)

    def log_message(self, format, *args):
        # The request line carries the operator's password: never echoed.
        pass


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=9191)
    parser.add_argument("--log", required=True, help="file the request targets are appended to")
    parser.add_argument("--pid-file", required=True)
    options = parser.parse_args()

    server = http.server.ThreadingHTTPServer((options.address, options.port), Handler)
    server.daemon_threads = True
    server.request_log = options.log
    # Written once the port is bound: the starter waits for it.
    with open(options.pid_file, "w", encoding="ascii") as f:
        f.write(f"{os.getpid()}\n")
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
