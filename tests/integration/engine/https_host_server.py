#!/usr/bin/env python3
"""An https mirror and tracker on a host of the test's own network: the
deployment's mirror (single Range requests) at /mirror/, and a tracker at
/announce that answers every announce with no peers. The path of every
request that reached HTTP is appended to LOG, one a line.

usage: https_host_server.py ADDRESS PORT CERT KEY CONTENT_DIR LOG
"""
import http.server
import os
import ssl
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'tools', 'deploy'))
import throttled_mirror  # noqa: E402


def main(argv):
    if len(argv) != 6:
        sys.stderr.write(__doc__)
        return 2
    address, port, cert, key, content, log = argv
    mirror = throttled_mirror.make_handler(content, throttled_mirror.Budget(1 << 40))

    class Handler(mirror):
        def do_GET(self):
            with open(log, 'a') as f:
                f.write(self.path.split('?')[0] + '\n')
            if not self.path.startswith('/announce?'):
                return super().do_GET()
            body = b'd8:intervali1800e5:peers0:e'
            self.send_response(200)
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    server = http.server.ThreadingHTTPServer((address, int(port)), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    # A refused handshake fails that connection's accept alone.
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.serve_forever()
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
