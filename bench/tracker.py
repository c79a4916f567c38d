#!/usr/bin/env python3
"""A minimal BitTorrent HTTP tracker for the benchmark: every announce gets the
same fixed peer list (compact form). aria2c finds loopback peers only through
a tracker.

usage: tracker.py PORT_FILE HOST:PORT [HOST:PORT...]
Listens on a free port of 127.0.0.1 and writes that port to PORT_FILE.
"""
import http.server
import os
import socket
import struct
import sys


def compact(peers):
    out = b""
    for hp in peers:
        host, port = hp.rsplit(":", 1)
        out += socket.inet_aton(host) + struct.pack(">H", int(port))
    return out


def main():
    port_file, peers = sys.argv[1], sys.argv[2:]
    blob = compact(peers)
    body = b"d8:intervali1800e5:peers%d:%se" % (len(blob), blob)

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    tmp = port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % server.server_address[1])
    os.rename(tmp, port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
