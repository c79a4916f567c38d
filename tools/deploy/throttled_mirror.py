#!/usr/bin/env python3
"""The deployment's mirror with one rate for all its connections together.

nginx's limit_rate holds each response to a rate of its own and lets every
response send a second's worth at once, so a client that asks many small
ranges over several connections is not slowed at all. This server shares
one budget among all responses; nginx passes /mirror/ to it when the
deployment asks for a total mirror rate.

usage: throttled_mirror.py CONTENT_DIR PORT BYTES_PER_S

Serves GET and HEAD of /mirror/PATH (PATH inside CONTENT_DIR) on
127.0.0.1:PORT, with single Range requests (206, 416) and keep-alive.
"""
import http.server
import os
import re
import sys
import threading
import time
import urllib.parse

CHUNK = 16 * 1024
PREFIX = '/mirror/'


class Budget:
    """Bytes per second for all responses together; a short idle spell does not save up a burst."""

    def __init__(self, rate):
        self.rate = rate
        self.lock = threading.Lock()
        self.paid_until = time.monotonic()

    def spend(self, count):
        with self.lock:
            now = time.monotonic()
            self.paid_until = max(self.paid_until, now - 0.05) + count / self.rate
            wait = self.paid_until - now
        if wait > 0:
            time.sleep(wait)


def requested_range(header, size):
    """(first, last) of a "bytes=a-b" header within size; None when it asks
    for nothing this file has; (0, size - 1) without a header."""
    if header is None:
        return 0, size - 1
    m = re.fullmatch(r'bytes=(\d*)-(\d*)', header.strip())
    if not m or (m.group(1) == '' and m.group(2) == ''):
        return None
    if m.group(1) == '':
        first, last = max(0, size - int(m.group(2))), size - 1
    else:
        first = int(m.group(1))
        last = min(int(m.group(2)), size - 1) if m.group(2) else size - 1
    return (first, last) if first <= last < size else None


def make_handler(content, budget):
    root = os.path.realpath(content)

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = 'HTTP/1.1'

        def log_message(self, *args):
            pass  # nginx keeps the access log

        def file_path(self):
            path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
            if not path.startswith(PREFIX):
                return None
            full = os.path.realpath(os.path.join(root, path[len(PREFIX):]))
            inside = full.startswith(root + os.sep)
            return full if inside and os.path.isfile(full) else None

        def answer(self, send_body):
            path = self.file_path()
            if path is None:
                self.send_error(404)
                return
            size = os.path.getsize(path)
            header = self.headers.get('Range')
            span = requested_range(header, size)
            if span is None:
                self.send_response(416)
                self.send_header('Content-Range', 'bytes */%d' % size)
                self.send_header('Content-Length', '0')
                self.end_headers()
                return
            first, last = span
            self.send_response(206 if header is not None else 200)
            if header is not None:
                self.send_header('Content-Range', 'bytes %d-%d/%d' % (first, last, size))
            self.send_header('Content-Length', str(last - first + 1))
            self.send_header('Accept-Ranges', 'bytes')
            self.send_header('Content-Type', 'application/octet-stream')
            self.end_headers()
            if not send_body:
                return
            with open(path, 'rb') as f:
                f.seek(first)
                left = last - first + 1
                while left > 0:
                    data = f.read(min(CHUNK, left))
                    if not data:
                        break
                    budget.spend(len(data))
                    try:
                        self.wfile.write(data)
                    except ConnectionError:
                        # The client has what it wanted, or has gone.
                        self.close_connection = True
                        return
                    left -= len(data)

        def do_GET(self):
            self.answer(True)

        def do_HEAD(self):
            self.answer(False)

    return Handler


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    content, port, rate = argv[0], int(argv[1]), int(argv[2])
    server = http.server.ThreadingHTTPServer(('127.0.0.1', port), make_handler(content, Budget(rate)))
    server.daemon_threads = True
    server.serve_forever()
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
