#!/usr/bin/env python3
"""The reference for the engine's speed: a minimal libtorrent client with
libtorrent's default settings (python3-libtorrent), confined to loopback.

usage: lt_client.py TORRENT FOLDER [--peer HOST:PORT]... [--mirror URL]...
                    [--address 127.0.0.N] [--tcp-only]
Adds the torrent, connects the peers, adds the mirrors as web seeds and waits
for the end. Prints one line like dlbt-fetch's:
    seconds=S first_byte=F bytes=B created=C
S from the session's start, C from there to the torrent's addition, F from that to its first
payload block on disk in FOLDER (polled every 2 ms until then), B the payload
bytes it received. --address puts the client on another loopback address
(listening and connecting from it), as one player of a loopback swarm.
--tcp-only: libtorrent's defaults but for outgoing uTP (it dials TCP alone),
to tell a transport's share from the client's.
"""
import argparse
import os
import time

import libtorrent as lt


def any_data_under(folder):
    """The first payload block is on disk (seen as dlbt-fetch sees it)."""
    for path, _, files in os.walk(folder):
        for f in files:
            if os.stat(os.path.join(path, f)).st_blocks > 0:
                return True
    return False


def main():
    p = argparse.ArgumentParser()
    p.add_argument('torrent')
    p.add_argument('folder')
    p.add_argument('--peer', action='append', default=[])
    p.add_argument('--mirror', action='append', default=[])
    p.add_argument('--timeout', type=float, default=900)
    p.add_argument('--address', default='127.0.0.1')
    p.add_argument('--tcp-only', action='store_true')
    a = p.parse_args()

    start = time.monotonic()
    # Defaults, except what keeps the traffic on loopback.
    settings = {'listen_interfaces': a.address + ':0', 'outgoing_interfaces': a.address,
                'enable_dht': False, 'enable_lsd': False, 'enable_upnp': False, 'enable_natpmp': False}
    if a.tcp_only:
        settings['enable_outgoing_utp'] = False
    ses = lt.session(settings)
    atp = lt.add_torrent_params()
    atp.ti = lt.torrent_info(a.torrent)
    atp.save_path = a.folder
    added = time.monotonic()
    h = ses.add_torrent(atp)
    for peer in a.peer:
        host, port = peer.rsplit(':', 1)
        h.connect_peer((host, int(port)))
    for url in a.mirror:
        h.add_url_seed(url)
    first = -1.0
    deadline = start + a.timeout
    while time.monotonic() < deadline:
        st = h.status()
        if first < 0 and any_data_under(a.folder):
            first = time.monotonic() - added
        if st.is_seeding or st.is_finished:
            break
        time.sleep(0.002 if first < 0 else 0.05)
    else:
        raise SystemExit('lt_client: timed out')
    print('seconds=%.2f first_byte=%.3f bytes=%d created=%.3f' % (
        time.monotonic() - start, first, st.total_payload_download, added - start), flush=True)


if __name__ == '__main__':
    main()
