#!/usr/bin/env python3
"""Many players at once against one operator seeder: does the operator send
each byte about once, and does the last player finish near the bound?

N players start together, each a separate process on its own loopback address
(127.0.0.10, .11, ...; DLBT_LOOPBACK_ONLY): either the engine through
dlbt-fetch (the program's calls), or lt_client.py (a minimal libtorrent client,
libtorrent's defaults). Each knows only the operator's seeder (dlbt-seeder on
127.0.0.1 with an upload limit of U), and with --mirror also the deployment's
HTTP mirror. The game is the local deployment's sample game of F MiB. With
--modes the seeder runs in each of the given modes in turn (plain seeding,
--super-seed, --initial-seed), interleaved with the clients round by round.

For each round it prints the last and the mean player's finishing time (from
the moment all were started), the span from the first payload byte any player
got to the last player's end (the transfer itself, without start-up), the bytes the operator's seeder sent (as a
multiple of the game), the bytes the mirror sent, and the bytes the players
got from each other; every player's files are compared with the game. Then
the medians by player count and client, beside the bounds F/U (the operator
sends each byte once) and N*F/U (every byte from the operator).

usage: bench/swarm-scale.py [--players 8,16] [--mib 64] [--upload-mib 8] [--rounds 3]
                            [--clients engine,lt] [--modes plain,super-seed,initial-seed]
                            [--mirror] [--seeder-arg ARG]...
                            [--round-timeout 120] [--module DLBT.so] [--build-dir build] [--work DIR]
Builds nothing: build the project first (scripts/build). Installs
python3-libtorrent when missing (apt). Never part of ctest.
"""
import argparse
import hashlib
import importlib.util
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, 'tools', 'deploy'))
import local_deployment  # noqa: E402

_spec = importlib.util.spec_from_file_location('engine_figures', os.path.join(HERE, 'engine-figures.py'))
engine_figures = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(engine_figures)

MIB = 1024 * 1024
FIRST_PLAYER_ADDRESS = 10  # 127.0.0.10 and up; the seeder is 127.0.0.1
SEEDER_MODES = {'plain': [], 'super-seed': ['--super-seed'], 'initial-seed': ['--initial-seed']}


def parse_args():
    p = argparse.ArgumentParser(description='Swarm scale: N players against one operator seeder.')
    p.add_argument('--players', default='8,16', help='player counts, comma-separated (default 8,16)')
    p.add_argument('--mib', type=int, default=64, help='size of the game in MiB (default 64)')
    p.add_argument('--upload-mib', type=float, default=8, help="the operator seeder's upload limit, MiB/s")
    p.add_argument('--rounds', type=int, default=3, help='rounds of each player count and client (default 3)')
    p.add_argument('--clients', default='engine,lt', help='engine, lt or both (default engine,lt)')
    p.add_argument('--modes', default='plain',
                   help="the seeder's modes, comma-separated: plain, super-seed, initial-seed (default plain)")
    p.add_argument('--mirror', action='store_true', help="players also use the deployment's HTTP mirror")
    p.add_argument('--seeder-arg', action='append', default=[], help='passed on to dlbt-seeder (repeatable)')
    p.add_argument('--round-timeout', type=float, default=120, help='a round is ended after this many seconds')
    p.add_argument('--module', help='the engine module of the seeder and the engine players (default: the build\'s)')
    p.add_argument('--build-dir', default=os.path.join(ROOT, 'build'))
    p.add_argument('--work', help='work folder (default BUILD_DIR/bench-swarm)')
    a = p.parse_args()
    a.players = [int(n) for n in a.players.split(',')]
    a.clients = a.clients.split(',')
    a.modes = a.modes.split(',')
    if any(m not in SEEDER_MODES for m in a.modes):
        p.error('--modes: %s' % ', '.join(SEEDER_MODES))
    if max(a.players) > 200 or min(a.players) < 1:
        p.error('--players: 1 to 200')
    a.build_dir = os.path.abspath(a.build_dir)
    a.work = os.path.abspath(a.work or os.path.join(a.build_dir, 'bench-swarm'))
    return a


def digests(top):
    """Relative path -> SHA-1 of every file under top."""
    out = {}
    for path, _, files in os.walk(top):
        for f in files:
            full = os.path.join(path, f)
            h = hashlib.sha1()
            with open(full, 'rb') as fh:
                for chunk in iter(lambda: fh.read(4 * MIB), b''):
                    h.update(chunk)
            out[os.path.relpath(full, top)] = h.hexdigest()
    return out


def fields(text):
    return {k: float(v) for k, v in re.findall(r'(\w+)=(-?[0-9.]+)', text)}


def mirror_bytes(access_log):
    """Body bytes nginx sent from /mirror/ so far (its access log)."""
    total = 0
    with open(access_log) as f:
        for line in f:
            if '/mirror/' in line:
                parts = line.split('"')
                if len(parts) >= 3:
                    total += int(parts[2].split()[1])
    return total


class Bench:
    def __init__(self, a):
        self.a = a
        self.fetch = os.path.join(a.build_dir, 'bench', 'engine_fetch', 'dlbt-fetch')
        self.seeder = os.path.join(a.build_dir, 'tools', 'seeder', 'dlbt-seeder')
        self.module = os.path.abspath(a.module or os.path.join(a.build_dir, 'engine', 'DLBT.so'))
        for tool in (self.fetch, self.seeder, self.module):
            if not os.path.exists(tool):
                raise SystemExit('bench: %s is missing: build the project first (scripts/build)' % tool)
        self.upload = int(a.upload_mib * MIB)

    def start_seeder(self, tag, mode):
        port_file = os.path.join(self.a.work, 'seeder.port')
        if os.path.exists(port_file):
            os.remove(port_file)
        log = open(os.path.join(self.a.work, 'logs', 'seeder-%s.log' % tag), 'w+')
        proc = subprocess.Popen([self.seeder, '--quiet', '--module', self.module, '--port-file', port_file,
                                 '--upload-limit', str(self.upload)] + SEEDER_MODES[mode] + self.a.seeder_arg +
                                [self.d.torrent, self.a.content],
                                stdout=log, stderr=subprocess.STDOUT, env=dict(os.environ, DLBT_LOOPBACK_ONLY='1'))
        deadline = time.monotonic() + 60
        while not (os.path.exists(port_file) and open(port_file).read().strip()):
            if proc.poll() is not None or time.monotonic() > deadline:
                raise SystemExit('bench: the seeder did not start (%s)' % log.name)
            time.sleep(0.05)
        return proc, log, int(open(port_file).read())

    @staticmethod
    def stop_seeder(proc, log):
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=30)
        log.seek(0)
        m = re.search(r'uploaded (\d+) B', log.read())
        log.close()
        return int(m.group(1)) if m else -1

    def player_argv(self, client, i, port, folder):
        address = '127.0.0.%d' % (FIRST_PLAYER_ADDRESS + i)
        timeout = str(int(self.a.round_timeout))
        if client == 'engine':
            argv = [self.fetch, '--module', self.module, '--peer', '127.0.0.1:%d' % port, '--server', '127.0.0.1',
                    '--timeout', timeout]
            if self.a.mirror:
                argv += ['--mirror', self.mirror]
            env = dict(os.environ, DLBT_LOOPBACK_ONLY=address,
                       XDG_CACHE_HOME=os.path.join(self.a.work, 'cache', str(i)))
        else:
            argv = [engine_figures.LT_PYTHON, os.path.join(HERE, 'lt_client.py'), '--peer', '127.0.0.1:%d' % port,
                    '--address', address, '--timeout', timeout]
            if self.a.mirror:
                argv += ['--mirror', self.mirror + '/']
            env = dict(os.environ)
        return argv + [self.d.torrent, folder], env

    def round(self, client, n, mode, tag):
        players_dir = os.path.join(self.a.work, 'players')
        for sub in (players_dir, os.path.join(self.a.work, 'cache')):
            shutil.rmtree(sub, ignore_errors=True)
            os.makedirs(sub)
        seeder, seeder_log, port = self.start_seeder(tag, mode)
        mirror_before = mirror_bytes(self.d.access_log)
        load_before = os.getloadavg()[0]
        procs = []
        t0 = time.monotonic()
        for i in range(n):
            folder = os.path.join(players_dir, str(i))
            argv, env = self.player_argv(client, i, port, folder)
            log = open(os.path.join(self.a.work, 'logs', '%s-%d.log' % (tag, i)), 'w')
            procs.append((time.monotonic() - t0, folder, subprocess.Popen(
                argv, stdout=subprocess.PIPE, stderr=log, text=True, env=env), log))
        deadline = t0 + self.a.round_timeout + 15
        results, failed = [], 0
        for spawned, folder, proc, log in procs:
            try:
                out, _ = proc.communicate(timeout=max(1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                proc.kill()
                out, _ = proc.communicate()
            log.close()
            f = fields(out or '')
            if proc.returncode != 0 or 'seconds' not in f:
                failed += 1
                continue
            f['finish'] = spawned + f['seconds']
            f['first'] = spawned + f.get('created', 0) + f.get('first_byte', 0)
            f['folder'] = folder
            results.append(f)
        operator = self.stop_seeder(seeder, seeder_log)
        load_after = os.getloadavg()[0]
        # Every player's files, byte for byte (by digest) against the game.
        for r in results:
            if digests(os.path.join(r['folder'], self.d.o.game_name)) != self.game_digests:
                failed += 1
        game = self.game_bytes
        mirror = mirror_bytes(self.d.access_log) - mirror_before
        got = sum(r.get('bytes', 0) for r in results)
        if client == 'engine':
            peer = sum(r.get('peer', 0) for r in results)
        else:  # lt_client.py counts all it got; what neither the seeder nor the mirror sent came from players
            peer = max(0, got - operator - mirror)
        finishes = [r['finish'] for r in results]
        row = {
            'client': client, 'n': n, 'mode': mode, 'failed': failed,
            'last': max(finishes) if finishes and not failed else float('nan'),
            'mean': statistics.mean(finishes) if finishes else float('nan'),
            'span': max(finishes) - min(r['first'] for r in results) if finishes else float('nan'),
            'operator': operator / game, 'mirror': mirror / game, 'peer': peer / game,
            'load': (load_before, load_after),
        }
        print('%-12s %-6s N=%-3d last %6.2f s  mean %6.2f s  first byte -> last %6.2f s  operator %5.2f x  mirror %5.2f x  '
              'players %5.2f x  failed %d  load %.2f -> %.2f' % (
                  mode, client, n, row['last'], row['mean'], row['span'], row['operator'], row['mirror'], row['peer'],
                  failed, load_before, load_after), flush=True)
        return row

    def run(self):
        a = self.a
        os.makedirs(os.path.join(a.work, 'logs'), exist_ok=True)
        a.content = os.path.join(a.work, 'content')
        opts = local_deployment.parse_args(['--run-dir', os.path.join(a.work, 'deploy'), '--build-dir', a.build_dir,
                                            '--content', a.content, '--game-mib', str(a.mib), '--seeders', '0',
                                            '--no-banner', '--quiet'])
        with local_deployment.Deployment(opts) as d:
            self.d = d
            self.mirror = d.env()['KVDL_DEPLOY_MIRROR_URL']
            self.game_digests = digests(d.game)
            self.game_bytes = sum(os.path.getsize(os.path.join(p, f)) for p, _, fs in os.walk(d.game) for f in fs)
            f_over_u = self.game_bytes / self.upload
            print('game %d bytes, operator upload %d B/s, mirror %s; F/U = %.2f s' %
                  (self.game_bytes, self.upload, 'on' if a.mirror else 'off', f_over_u), flush=True)
            rows = []
            for n in a.players:
                combos = [(m, c) for m in a.modes for c in a.clients]
                for r in range(a.rounds):
                    # Alternate the order so that the machine's load falls on all alike.
                    for mode, client in (combos if r % 2 == 0 else list(reversed(combos))):
                        rows.append(self.round(client, n, mode, '%s-%s-%d-%d' % (mode, client, n, r)))
        print('\nmedians of %d rounds (F = %d MiB, U = %g MiB/s%s)' %
              (a.rounds, a.mib, a.upload_mib, ', mirror' if a.mirror else ''))
        print('| players | seeder | client | last player | mean player | first byte -> last player | N*F/U | F/U | '
              'operator sent (x F) | players got from each other (x F) | mirror (x F) | failed | load average |')
        print('|---|---|---|---|---|---|---|---|---|---|---|---|---|')
        for n in a.players:
            for mode, client in [(m, c) for m in a.modes for c in a.clients]:
                rs = [r for r in rows if r['n'] == n and r['client'] == client and r['mode'] == mode]
                if not rs:
                    continue
                med = lambda key: statistics.median(r[key] for r in rs)  # noqa: E731
                loads = [x for r in rs for x in r['load']]
                print('| %d | %s | %s | %.1f s (%s) | %.1f s | %.1f s | %.0f s | %.0f s | %.2f (%s) | %.2f | %.2f | %d | '
                      '%.1f-%.1f |' % (
                    n, mode, client, med('last'), ', '.join('%.1f' % r['last'] for r in rs), med('mean'), med('span'),
                    n * f_over_u, f_over_u, med('operator'), ', '.join('%.2f' % r['operator'] for r in rs),
                    med('peer'), med('mirror'), sum(r['failed'] for r in rs), min(loads), max(loads)))
        return 1 if any(r['failed'] for r in rows) else 0


def main():
    a = parse_args()
    if 'lt' in a.clients:
        engine_figures.ensure_package(engine_figures.has_lt, 'python3-libtorrent')
    return Bench(a).run()


if __name__ == '__main__':
    sys.exit(main())
