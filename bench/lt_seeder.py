#!/usr/bin/env python3
"""A seeder that is plain libtorrent (python3-libtorrent), not this engine:
libtorrent's defaults, DHT, local discovery, UPnP and NAT-PMP off, listening
on one address only.

usage: lt_seeder.py TORRENT FOLDER --port-file FILE [--address 127.0.0.1]
FOLDER holds the torrent's content (checked on start). The listen port goes to
FILE once the content is checked and the torrent seeds. Runs until SIGTERM.
"""
import argparse
import os
import signal
import sys
import time

import libtorrent as lt


def main():
    p = argparse.ArgumentParser()
    p.add_argument('torrent')
    p.add_argument('folder')
    p.add_argument('--port-file', required=True)
    p.add_argument('--address', default='127.0.0.1')
    a = p.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))

    ses = lt.session({'listen_interfaces': a.address + ':0', 'outgoing_interfaces': a.address,
                      'enable_dht': False, 'enable_lsd': False, 'enable_upnp': False, 'enable_natpmp': False})
    atp = lt.add_torrent_params()
    atp.ti = lt.torrent_info(a.torrent)
    atp.save_path = a.folder
    h = ses.add_torrent(atp)
    while not h.status().is_seeding:
        if h.status().errc.value() != 0:
            raise SystemExit('lt_seeder: %s' % h.status().errc.message())
        time.sleep(0.05)
    tmp = a.port_file + '.tmp'
    with open(tmp, 'w') as f:
        f.write('%d\n' % ses.listen_port())
    os.replace(tmp, a.port_file)
    while True:
        time.sleep(1)


if __name__ == '__main__':
    main()
