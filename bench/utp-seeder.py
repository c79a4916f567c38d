#!/usr/bin/env python3
"""One player against one seeder, over TCP and over uTP: which transport is
faster from which seeder, and by how much.

Seeders (each started afresh for every download, on its own address):
  transmission  Transmission 3.00 (transmission-daemon), encryption preferred,
                uTP on: its defaults but for DHT, local discovery and port
                mapping
  dlbt          the operator's seeder (dlbt-seeder: this engine)
  lt            plain libtorrent with its defaults (bench/lt_seeder.py)
Players (each a fresh process on a fresh address, so that no seeder knows it
from an earlier run):
  engine        dlbt-fetch with the build's module (the program's calls; it
                dials TCP alone)
  engine-other  dlbt-fetch with --other-module: another build's DLBT.so, such
                as one that dials uTP first (enable_outgoing_utp)
  lt            lt_client.py: libtorrent's defaults (it dials uTP first)
  lt-tcp        lt_client.py --tcp-only: the same, dialling TCP alone
Networks:
  loopback      127.0.0.x (DLBT_LOOPBACK_ONLY)
  hosts         two hosts of a test network (tests/support/test_network.py:
                network namespaces on one bridge, every link capped with HTB
                at --rate-mib up and down; needs root)

Per download it prints the seconds from the player's start to its end and its
first payload byte; the transfer is the difference (Transmission unchokes on
a 10 s timer, so its first byte comes up to 10 s late whatever the
transport). Then the medians of --runs downloads. Every download is compared
with the game.

usage: bench/utp-seeder.py [--mib 96] [--runs 3] [--rate-mib 8] [--networks loopback,hosts]
                           [--seeders transmission,dlbt,lt] [--players engine,engine-other,lt,lt-tcp]
                           [--other-module OTHER/DLBT.so] [--build-dir build] [--work DIR]
Builds nothing (scripts/build first). Needs transmission-daemon and
transmission-remote (apt-get install transmission-daemon transmission-cli)
for the Transmission seeder and python3-libtorrent; says so and exits when
one is missing. Never part of ctest.
"""
import argparse
import hashlib
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, 'tests', 'support'))
import test_network  # noqa: E402

MIB = 1024 * 1024
PYTHON = '/usr/bin/python3'  # the interpreter that python3-libtorrent is installed for


def parse_args():
    p = argparse.ArgumentParser(description='One player against one seeder over TCP and over uTP.')
    p.add_argument('--mib', type=int, default=96)
    p.add_argument('--runs', type=int, default=3)
    p.add_argument('--rate-mib', type=float, default=8, help='cap of every link of the test network, MiB/s')
    p.add_argument('--networks', default='loopback,hosts')
    p.add_argument('--seeders', default='transmission,dlbt,lt')
    p.add_argument('--players', default='engine,lt,lt-tcp')
    p.add_argument('--other-module', help='another build\'s DLBT.so (for the engine-other player)')
    p.add_argument('--timeout', type=int, default=120, help='seconds a download may take')
    p.add_argument('--build-dir', default=os.path.join(ROOT, 'build'))
    p.add_argument('--work', help='work folder (default: a new one under /tmp, removed at the end)')
    a = p.parse_args()
    a.networks, a.seeders, a.players = a.networks.split(','), a.seeders.split(','), a.players.split(',')
    a.build_dir = os.path.abspath(a.build_dir)
    return a


def require(a):
    missing = []
    if 'transmission' in a.seeders:
        missing += [t for t in ('transmission-daemon', 'transmission-remote') if not shutil.which(t)]
    if subprocess.run([PYTHON, '-c', 'import libtorrent'], capture_output=True).returncode != 0:
        missing.append('python3-libtorrent')
    if missing:
        sys.exit('utp-seeder: missing %s (apt-get install -y transmission-daemon transmission-cli '
                 'python3-libtorrent)' % ', '.join(missing))
    if 'engine-other' in a.players and not a.other_module:
        sys.exit('utp-seeder: the engine-other player needs --other-module (another build\'s DLBT.so)')
    if 'hosts' in a.networks:
        test_network.skip_unless_possible()


class Game:
    def __init__(self, work, mib, build):
        self.content = os.path.join(work, 'content')
        os.makedirs(os.path.join(self.content, 'Game'))
        self.digests = {}
        for i, part in enumerate((0.4, 0.3, 0.2, 0.1)):
            name = os.path.join('Game', 'f%d.bin' % i)
            data = os.urandom(int(mib * MIB * part))
            with open(os.path.join(self.content, name), 'wb') as f:
                f.write(data)
            self.digests[name] = hashlib.sha1(data).hexdigest()
        self.torrent = os.path.join(work, 'game.torrent')
        subprocess.run([os.path.join(build, 'tools', 'maketorrent', 'dlbt-maketorrent'), '-o', self.torrent,
                        os.path.join(self.content, 'Game')], check=True, stdout=subprocess.DEVNULL)

    def same_as(self, folder):
        for name, digest in self.digests.items():
            with open(os.path.join(folder, name), 'rb') as f:
                if hashlib.sha1(f.read()).hexdigest() != digest:
                    return False
        return True


class Loopback:
    """Processes on 127.0.0.x; the seeder at 127.0.0.1, each player at a new .N."""
    name = 'loopback'

    def __init__(self):
        self.processes = []
        self.next_player = 10

    def seeder_address(self):
        return '127.0.0.1'

    def player(self):
        self.next_player += 1
        return self, '127.0.0.%d' % self.next_player

    def start(self, argv, env, **kw):
        p = subprocess.Popen(argv, env=dict(os.environ, **env), start_new_session=True, **kw)
        self.processes.append(p)
        return p

    def engine_env(self, address):
        return {'DLBT_LOOPBACK_ONLY': address}

    def close(self):
        test_network.stop_all(self.processes, grace=5)


class Hosts:
    """A test network: the seeder on one host, each player on a host of its own."""
    name = 'hosts'

    def __init__(self, rate):
        self.net = test_network.TestNetwork()
        self.rate = rate
        self.seeder_host = self.net.add_host(up=rate, down=rate)

    def seeder_address(self):
        return self.seeder_host.address

    def player(self):
        host = self.net.add_host(up=self.rate, down=self.rate)
        return host, host.address

    def engine_env(self, address):
        return {}  # Host.env confines the engine to the host (DLBT_TEST_HOST)

    def close(self):
        self.net.close()


def start_on(place, argv, env, **kw):
    return place.start(argv, env=env, **kw)


def wait_for_file(path, process, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if os.path.exists(path) and open(path).read().strip():
            return open(path).read().strip()
        if process.poll() is not None:
            raise SystemExit('utp-seeder: the seeder ended (exit %s)' % process.returncode)
        time.sleep(0.05)
    raise SystemExit('utp-seeder: the seeder did not start')


def run_in(place, argv, timeout=30):
    """Runs a short command where `place` runs things (a host, or here)."""
    if isinstance(place, Loopback):
        return subprocess.run(argv, capture_output=True, text=True, timeout=timeout)
    return place.run(argv, timeout=timeout, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def free_port():
    # On loopback other people's programs share the ports: ask for a free one
    # (in a host of the test network it is free as well).
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def start_transmission(place, address, work, game):
    """transmission-daemon seeding the game; its port. The configuration folder
    is kept between runs so that it checks the files once; its remote control
    listens on 127.0.0.1 where it runs."""
    rpc_port, peer_port = free_port(), free_port()
    conf = os.path.join(work, 'transmission')
    os.makedirs(conf, exist_ok=True)
    with open(os.path.join(conf, 'settings.json'), 'w') as f:
        f.write('{"dht-enabled": false, "lpd-enabled": false, "port-forwarding-enabled": false,'
                ' "bind-address-ipv4": "%s", "bind-address-ipv6": "::1", "rpc-bind-address": "127.0.0.1",'
                ' "rpc-port": %d, "rpc-whitelist-enabled": false, "rpc-host-whitelist-enabled": false,'
                ' "peer-port": %d, "download-dir": "%s", "message-level": 1}'
                % (address, rpc_port, peer_port, game.content))
    log = open(os.path.join(work, 'transmission.log'), 'a')
    p = start_on(place, ['transmission-daemon', '-f', '-g', conf], {}, stdout=log, stderr=log)
    remote = ['transmission-remote', '127.0.0.1:%d' % rpc_port]
    deadline = time.monotonic() + 30
    while run_in(place, remote + ['-l']).returncode != 0:
        if time.monotonic() > deadline or p.poll() is not None:
            raise SystemExit('utp-seeder: transmission-daemon did not answer (see %s)' % log.name)
        time.sleep(0.1)
    if 'Game' not in run_in(place, remote + ['-l']).stdout:
        run_in(place, remote + ['-a', game.torrent, '-w', game.content])
    while not re.search(r'100%.*(Idle|Seeding)', run_in(place, remote + ['-l']).stdout):
        if time.monotonic() > deadline + 60:
            raise SystemExit('utp-seeder: Transmission did not seed the game')
        time.sleep(0.1)
    return p, peer_port


def start_seeder(kind, place, network, address, work, game, build):
    port_file = os.path.join(work, 'seeder.port')
    if os.path.exists(port_file):
        os.remove(port_file)
    log = open(os.path.join(work, 'seeder-%s.log' % kind), 'a')
    if kind == 'transmission':
        return start_transmission(place, address, work, game)
    if kind == 'dlbt':
        argv = [os.path.join(build, 'tools', 'seeder', 'dlbt-seeder'), '--quiet', '--port-file', port_file,
                game.torrent, game.content]
        p = start_on(place, argv, network.engine_env(address), stdout=log, stderr=log)
    else:
        argv = [PYTHON, os.path.join(HERE, 'lt_seeder.py'), '--address', address,
                '--port-file', port_file, game.torrent, game.content]
        p = start_on(place, argv, {}, stdout=log, stderr=log)
    return p, int(wait_for_file(port_file, p))


def player_argv(kind, a, address, peer, game, folder):
    fetch = os.path.join(a.build_dir, 'bench', 'engine_fetch', 'dlbt-fetch')
    timeout = ['--timeout', str(a.timeout)]
    if kind == 'engine':
        return [fetch, '--peer', peer] + timeout + [game.torrent, folder]
    if kind == 'engine-other':
        return [fetch, '--module', os.path.abspath(a.other_module), '--peer', peer] + timeout + [game.torrent, folder]
    tcp = ['--tcp-only'] if kind == 'lt-tcp' else []
    return [PYTHON, os.path.join(HERE, 'lt_client.py'), '--address', address, '--peer', peer] + tcp + timeout + [
        game.torrent, folder]


def one_download(a, network, seeder, player, game, work, n):
    seeder_place = network if isinstance(network, Loopback) else network.seeder_host
    sp, port = start_seeder(seeder, seeder_place, network, network.seeder_address(), work, game, a.build_dir)
    try:
        place, address = network.player()
        folder = os.path.join(work, 'dl%d' % n)
        cache = os.path.join(work, 'cache%d' % n)
        os.makedirs(folder)
        env = dict(network.engine_env(address), XDG_CACHE_HOME=cache)
        argv = player_argv(player, a, address, '%s:%d' % (network.seeder_address(), port), game, folder)
        start = time.monotonic()
        p = start_on(place, argv, env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        out, _ = p.communicate(timeout=a.timeout + 30)
        seconds = time.monotonic() - start
        m = re.search(r'first_byte=([-\d.]+)', out)
        first = float(m.group(1)) if m else -1.0
        ok = p.returncode == 0 and game.same_as(folder)
        shutil.rmtree(folder, ignore_errors=True)
        shutil.rmtree(cache, ignore_errors=True)
        return ok, seconds, first
    finally:
        test_network.stop_all([sp], grace=5)


def main():
    a = parse_args()
    require(a)
    work = a.work or tempfile.mkdtemp(prefix='utp-seeder.%d.' % os.getpid())
    os.makedirs(work, exist_ok=True)
    game = Game(work, a.mib, a.build_dir)
    print('game: %d MiB; runs: %d; test network links: %g MiB/s' % (a.mib, a.runs, a.rate_mib), flush=True)
    rows = []
    n = 0
    try:
        for net_name in a.networks:
            network = Loopback() if net_name == 'loopback' else Hosts(int(a.rate_mib * MIB))
            try:
                for seeder in a.seeders:
                    results = {p: [] for p in a.players}
                    for run in range(a.runs):
                        for player in a.players:  # interleaved: the machine's load falls on all alike
                            n += 1
                            ok, seconds, first = one_download(a, network, seeder, player, game, work, n)
                            results[player].append((ok, seconds, first))
                            print('%-8s %-12s %-10s run %d: %s %.2f s, first byte %.2f s' % (
                                net_name, seeder, player, run + 1, 'ok' if ok else 'FAILED', seconds, first),
                                flush=True)
                    for player, rs in results.items():
                        good = [r for r in rs if r[0]]
                        total = statistics.median(r[1] for r in good) if good else float('nan')
                        transfer = statistics.median(r[1] - r[2] for r in good) if good else float('nan')
                        rows.append((net_name, seeder, player, total, transfer, len(rs) - len(good)))
            finally:
                network.close()
    finally:
        if not a.work:
            shutil.rmtree(work, ignore_errors=True)
    print('\n| Network | Seeder | Player | Seconds (median) | After the first byte | Failed runs |')
    print('|---|---|---|---|---|---|')
    for net_name, seeder, player, total, transfer, failed in rows:
        print('| %s | %s | %s | %.2f | %.2f | %d |' % (net_name, seeder, player, total, transfer, failed))


if __name__ == '__main__':
    main()
