#!/usr/bin/env python3
"""The Windows engine module under Wine against the Linux one, in one sitting
on one local deployment (tools/deploy: two Linux seeders, nginx as the
mirror, a game of SIZE MiB, 1 MiB pieces, everything on loopback): the same
download through dlbt-fetch (the program's calls to the module), the Linux
tool with DLBT.so and the Windows tool with DLBT.dll under Wine, alternately.

Rounds, each RUNS times after one warm-up pair, medians:
  - swarm: both seeders (as peers and as server addresses) and the mirror;
  - peers: the two seeders alone;
  - mirror: the mirror alone (HTTP only: what Wine's sockets cost shows
    most plainly here).
The figure is the tool's own time, from the task's creation to the end
(`seconds`); the process's wall time (with Wine's own start-up and end, in a
prefix already made) is given beside it.

usage: bench/windows-engine-figures.py [--mib 512] [--runs 3] [--build-dir build]
                                       [--windows-build-dir build-windows] [--work DIR]
Builds nothing: build both first (scripts/build, scripts/build-windows).
Never part of ctest.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, 'tools', 'deploy'))
import local_deployment  # noqa: E402

WINE_RUN = os.path.join(ROOT, 'scripts', 'wine-run')
ROUNDS = ('swarm', 'peers', 'mirror')


def windows_path(path):
    return 'Z:' + path.replace('/', '\\')


class Bench:
    def __init__(self, a):
        self.a = a
        self.work = os.path.abspath(a.work or os.path.join(a.windows_build_dir, 'bench-windows-engine'))
        self.prefix = os.path.join(self.work, 'wine-prefix')
        self.out = os.path.join(self.work, 'out')
        self.env = dict(os.environ, DLBT_LOOPBACK_ONLY='1', XDG_CACHE_HOME=os.path.join(self.work, 'cache'))
        self.linux = [os.path.join(a.build_dir, 'bench', 'engine_fetch', 'dlbt-fetch'),
                      '--module', os.path.join(a.build_dir, 'engine', 'DLBT.so')]
        self.windows = [WINE_RUN, self.prefix, os.path.join(a.windows_build_dir, 'bench', 'engine_fetch', 'dlbt-fetch.exe'),
                        '--module', windows_path(os.path.join(a.windows_build_dir, 'engine', 'DLBT.dll'))]
        for path in (self.linux[0], self.linux[2], self.windows[2]):
            if not os.path.exists(path):
                raise SystemExit('bench: %s is missing: build both first (scripts/build, scripts/build-windows)' % path)

    def fresh_out(self):
        """No files and no resume data of an earlier run, on either side."""
        shutil.rmtree(self.out, ignore_errors=True)
        shutil.rmtree(os.path.join(self.work, 'cache'), ignore_errors=True)
        users = os.path.join(self.prefix, 'drive_c', 'users')
        for user in os.listdir(users) if os.path.isdir(users) else []:
            shutil.rmtree(os.path.join(users, user, 'AppData', 'Local', 'kvdl'), ignore_errors=True)

    def same(self):
        for rel in self.files:
            if subprocess.run(['cmp', '-s', os.path.join(self.d.o.content, rel), os.path.join(self.out, rel)]).returncode:
                raise SystemExit('bench: %s differs' % rel)

    def sources(self, kind):
        args = []
        if kind in ('swarm', 'peers'):
            for s in self.d.seeder_addresses:
                args += ['--peer', '%s:%d' % (s, self.d.seeder_port)]
        if kind == 'swarm':
            for s in self.d.seeder_addresses:
                args += ['--server', s]
        if kind in ('swarm', 'mirror'):
            args += ['--mirror', self.d.env()['KVDL_DEPLOY_MIRROR_URL']]
        return args

    def fetch(self, system, kind):
        tool = self.linux if system == 'linux' else self.windows
        path = (lambda p: p) if system == 'linux' else windows_path
        argv = tool + ['--timeout', '900', '--sessions', '4'] + self.sources(kind) + [path(self.d.torrent),
                                                                                      path(self.out)]
        start = time.monotonic()
        r = subprocess.run(argv, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        wall = time.monotonic() - start
        if r.returncode != 0:
            raise SystemExit('bench: %s failed:\n%s%s' % (' '.join(argv), r.stdout, r.stderr))
        out = {k: float(v) for k, v in re.findall(r'(\w+)=(-?[0-9.]+)', r.stdout)}
        out['wall'] = wall
        return out

    def run(self):
        a = self.a
        os.makedirs(self.work, exist_ok=True)
        # The prefix is made before anything is timed.
        subprocess.run([WINE_RUN, self.prefix, 'hostname'], check=True, capture_output=True)
        options = local_deployment.parse_args([
            '--quiet', '--build-dir', a.build_dir, '--run-dir', os.path.join(self.work, 'deployment'),
            '--content', os.path.join(self.work, 'content'), '--game-name', 'Game', '--game-mib', str(a.mib),
            '--piece-kib', '1024'])
        with local_deployment.Deployment(options) as d:
            self.d = d
            self.files = sorted(os.path.relpath(os.path.join(p, f), d.o.content)
                                for p, _, fs in os.walk(d.game) for f in fs)
            total = sum(os.path.getsize(os.path.join(d.o.content, f)) for f in self.files)
            print('bench: %d bytes in %d files; load average %.2f' % (total, len(self.files), os.getloadavg()[0]),
                  flush=True)
            rows = {}
            for kind in ROUNDS:
                rows[kind] = {'linux': [], 'windows': []}
                for system in ('linux', 'windows'):  # warm-up: files cached, programs loaded
                    self.fresh_out()
                    self.fetch(system, kind)
                for i in range(a.runs):
                    for system in ('linux', 'windows'):
                        self.fresh_out()
                        rows[kind][system].append(self.fetch(system, kind))
                        self.same()
                    print('bench: %s round %d: Linux %.2f s, Windows under Wine %.2f s (wall %.2f s)'
                          % (kind, i + 1, rows[kind]['linux'][-1]['seconds'], rows[kind]['windows'][-1]['seconds'],
                             rows[kind]['windows'][-1]['wall']), flush=True)
        self.table(rows, total / 2**20)

    def table(self, rows, mib):
        med = statistics.median
        print('\nload average after the runs: %.2f %.2f %.2f' % os.getloadavg())
        header = ('Download', 'Linux, MiB/s', 'Windows under Wine, MiB/s', 'Windows/Linux',
                  'wall Linux / Windows, s')
        lines = []
        for kind in ROUNDS:
            lin = med([r['seconds'] for r in rows[kind]['linux']])
            win = med([r['seconds'] for r in rows[kind]['windows']])
            lines.append((kind, '%.0f' % (mib / lin), '%.0f' % (mib / win), '%.2f' % (lin / win),
                          '%.2f / %.2f' % (med([r['wall'] for r in rows[kind]['linux']]),
                                           med([r['wall'] for r in rows[kind]['windows']]))))
        print('| ' + ' | '.join(header) + ' |')
        print('|' + '---|' * len(header))
        for line in lines:
            print('| ' + ' | '.join(line) + ' |')


def main():
    p = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    p.add_argument('--mib', type=int, default=512)
    p.add_argument('--runs', type=int, default=3)
    p.add_argument('--build-dir', default=os.path.join(ROOT, 'build'))
    p.add_argument('--windows-build-dir', default=os.path.join(ROOT, 'build-windows'))
    p.add_argument('--work')
    a = p.parse_args()
    a.build_dir = os.path.abspath(a.build_dir)
    a.windows_build_dir = os.path.abspath(a.windows_build_dir)
    bench = Bench(a)
    try:
        bench.run()
    finally:
        subprocess.run(['wineserver', '-k'], env=dict(os.environ, WINEPREFIX=bench.prefix), capture_output=True)


if __name__ == '__main__':
    main()
