#!/usr/bin/env python3
"""A small HTTP server on 127.0.0.1 for end-to-end tests.

Serves files from --root, answers paths given with --status PATH=CODE with
that status and a short body, waits SECONDS before answering paths given
with --delay PATH=SECONDS, and appends every request line to --log.
It binds port 0 (or --port) and writes the chosen port to --port-file.
"""
import argparse
import http.server
import os
import socketserver
import sys
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--status", action="append", default=[])
    parser.add_argument("--delay", action="append", default=[])
    args = parser.parse_args()
    statuses = {}
    for item in args.status:
        path, code = item.rsplit("=", 1)
        statuses[path] = int(code)
    delays = {}
    for item in args.delay:
        path, seconds = item.rsplit("=", 1)
        delays[path] = float(seconds)

    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *a, **kw):
            super().__init__(*a, directory=args.root, **kw)

        def log_message(self, fmt, *a):
            pass

        def do_GET(self):
            with open(args.log, "a") as log:
                log.write("GET %s\n" % self.path)
            path = self.path.split("?", 1)[0]
            if path in delays:
                time.sleep(delays[path])
            if path in statuses:
                body = b"<html><body>status page</body></html>"
                self.send_response(statuses[path])
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                return
            super().do_GET()

    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True
        allow_reuse_address = True

    server = Server(("127.0.0.1", args.port), Handler)
    tmp = args.port_file + ".part"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(tmp, args.port_file)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
