#!/usr/bin/env python3
"""The engine module's figures of the performance goals, side by side with a
minimal libtorrent client (lt_client.py, libtorrent's defaults) and aria2c,
on one loopback swarm of the shared local deployment (tools/deploy): two
seeders and one HTTP mirror, a multi-file game of SIZE MiB.

Figures (medians of RUNS runs, all in one sitting, so ratios hold though
absolute times vary with the machine's load):
  - unlimited swarm: seconds to the finished download, CPU seconds and peak
    resident memory of each client;
  - first payload byte after the task is created;
  - growth of the engine process's resident memory from the task's creation
    to its peak;
  - full check of the cached files (no resume data, no source) against
    sha1sum on the same files;
  - restart after leave-for-later: half downloaded, released with its files
    kept, created again: seconds from the creation to downloading, with the
    resume data and without it (full check of the half).

usage: bench/engine-figures.py [--mib 512] [--runs 3] [--build-dir build] [--work DIR] [--swarm-only]
Builds nothing: build the project first (scripts/build). Installs aria2 and
python3-libtorrent when missing (apt). Never part of ctest.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, 'tools', 'deploy'))
import local_deployment  # noqa: E402

# Debian's python3-libtorrent belongs to the system's interpreter.
LT_PYTHON = '/usr/bin/python3'


def ensure_package(command_ok, package):
    if command_ok():
        return
    print('bench: installing %s' % package, flush=True)
    sudo = [] if os.geteuid() == 0 else ['sudo']
    subprocess.run(sudo + ['apt-get', 'install', '-y', '-qq', '--no-install-recommends', package], check=True,
                   env=dict(os.environ, DEBIAN_FRONTEND='noninteractive'), stdout=subprocess.DEVNULL)


def has_lt():
    return subprocess.run([LT_PYTHON, '-c', 'import libtorrent'], stderr=subprocess.DEVNULL).returncode == 0


def timed(argv, env=None):
    """Runs argv under /usr/bin/time; its stdout's key=value pairs plus wall,
    cpu (user + system seconds) and rss_kib (peak resident)."""
    with tempfile.NamedTemporaryFile('r') as t:
        start = time.monotonic()
        r = subprocess.run(['/usr/bin/time', '-f', '%U %S %M', '-o', t.name] + argv, env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        wall = time.monotonic() - start
        if r.returncode != 0:
            raise SystemExit('bench: %s failed:\n%s%s' % (argv[0], r.stdout, r.stderr))
        user, system, rss = t.read().split()[-3:]
    out = {k: float(v) for k, v in re.findall(r'(\w+)=(-?[0-9.]+)', r.stdout)}
    out.update(wall=wall, cpu=float(user) + float(system), rss_kib=float(rss))
    return out


def start_tracker(work, seeders):
    """tracker.py handing out `seeders` (aria2c finds loopback peers only through a tracker): (Popen, port)."""
    port_file = os.path.join(work, 'tracker.port')
    if os.path.exists(port_file):
        os.unlink(port_file)
    tracker = subprocess.Popen([sys.executable, os.path.join(HERE, 'tracker.py'), port_file] + seeders)
    while not os.path.exists(port_file) or not open(port_file).read().strip():
        if tracker.poll() is not None:
            raise SystemExit('bench: tracker.py ended')
        time.sleep(0.1)
    return tracker, int(open(port_file).read())


def deployment(build_dir, work, mib, extra=()):
    """The figures' local deployment (tools/deploy): two seeders, nginx as the
    mirror, a game of `mib` MiB in 1 MiB pieces, its content kept in `work`."""
    return local_deployment.Deployment(local_deployment.parse_args([
        '--quiet', '--build-dir', build_dir, '--run-dir', os.path.join(work, 'deployment'),
        '--content', os.path.join(work, 'content'), '--game-name', 'Game', '--game-mib', str(mib),
        '--piece-kib', '1024'] + list(extra)))


def game_files(d):
    """The game's files of deployment `d` (relative to its content folder) and their total size in bytes."""
    files = sorted(os.path.relpath(os.path.join(p, f), d.o.content) for p, _, fs in os.walk(d.game) for f in fs)
    return files, sum(os.path.getsize(os.path.join(d.o.content, f)) for f in files)


def check_same(d, files, out, copies=None):
    """Every one of the game's `files` in `out` is the content's; `copies`
    names them in `out` when they are not there under their own names."""
    for rel, copy in zip(files, copies or files):
        if subprocess.run(['cmp', '-s', os.path.join(d.o.content, rel), os.path.join(out, copy)]).returncode:
            raise SystemExit('bench: %s differs' % rel)


def interleaved(clients, runs, fresh, check, report):
    """Runs each of `clients` ((name, run) pairs) once to warm up (files cached, programs loaded), then
    `runs` times in turn, so that the machine's load falls on all alike: fresh() before every run,
    check() after every timed one, report(i, rows) after each turn. The runs' figures by name."""
    rows = {name: [] for name, _ in clients}
    for name, run in clients:
        fresh()
        run()
    for i in range(runs):
        for name, run in clients:
            fresh()
            rows[name].append(run())
            check()
        report(i, rows)
    return rows


class Bench:
    def __init__(self, a):
        self.a = a
        self.work = os.path.abspath(a.work or os.path.join(a.build_dir, 'bench-figures'))
        self.fetch = os.path.join(a.build_dir, 'bench', 'engine_fetch', 'dlbt-fetch')
        self.out = os.path.join(self.work, 'out')
        # The engine's resume data goes to this run's own cache folder.
        self.env = dict(os.environ, DLBT_LOOPBACK_ONLY='1', XDG_CACHE_HOME=os.path.join(self.work, 'cache'))

    def forget_resume_data(self):
        shutil.rmtree(os.path.join(self.work, 'cache'), ignore_errors=True)

    def fresh_out(self):
        shutil.rmtree(self.out, ignore_errors=True)
        self.forget_resume_data()

    def same(self):
        check_same(self.d, self.files, self.out)

    def engine(self, extra=(), folder=None, sources=True):
        args = [self.fetch, '--timeout', '900', '--sessions', '4']
        if self.a.module:
            args += ['--module', self.a.module]
        if sources:
            for s in self.seeders:
                args += ['--peer', s]
            for s in self.d.seeder_addresses:
                args += ['--server', s]
            args += ['--mirror', self.mirror]
        return timed(args + list(extra) + [self.d.torrent, folder or self.out], self.env)

    def lt_client(self):
        args = [LT_PYTHON, os.path.join(HERE, 'lt_client.py'), self.d.torrent, self.out, '--mirror', self.mirror + '/']
        for s in self.seeders:
            args += ['--peer', s]
        return timed(args, self.env)

    def aria2(self):
        r = timed(['aria2c', '--dir=' + self.out, '--torrent-file=' + self.d.torrent,
                   '--bt-tracker=http://127.0.0.1:%d/announce' % self.tracker_port,
                   '--enable-dht=false', '--enable-dht6=false', '--bt-enable-lpd=false',
                   '--enable-peer-exchange=false', '--disable-ipv6=true', '--listen-port=%d' % (self.d.port + 1),
                   '--seed-time=0', '--file-allocation=none', '--max-connection-per-server=4', '--split=4',
                   '--bt-max-peers=0', '--summary-interval=0', '--console-log-level=warn', '--download-result=hide',
                   '--auto-file-renaming=false', '--allow-overwrite=true', self.mirror + '/'])
        r['seconds'] = r['wall']
        return r

    def run(self):
        a = self.a
        ensure_package(lambda: shutil.which('aria2c'), 'aria2')
        ensure_package(has_lt, 'python3-libtorrent')
        with deployment(a.build_dir, self.work, a.mib) as d:
            self.d = d
            self.seeders = ['%s:%d' % (s, d.seeder_port) for s in d.seeder_addresses]
            self.mirror = d.env()['KVDL_DEPLOY_MIRROR_URL']
            self.files, total = game_files(d)
            tracker, self.tracker_port = start_tracker(self.work, self.seeders)
            try:
                return self.measure(total)
            finally:
                tracker.terminate()
                tracker.wait()

    def measure(self, total):
        mib = total / 2**20
        clients = [('engine', self.engine), ('lt', self.lt_client), ('aria2', self.aria2)]
        print('bench: %d bytes in %d files; load average %s' % (total, len(self.files), os.getloadavg()[0]), flush=True)
        rows = interleaved(clients, self.a.runs, self.fresh_out, self.same, lambda i, rows: print(
            'bench: unlimited round %d: %s' % (i + 1, '  '.join('%s %.2f s' % (n, rows[n][-1]['seconds'])
                                                                for n, _ in clients)), flush=True))

        med = lambda xs: statistics.median(xs)  # noqa: E731
        col = lambda name, key: med([r[key] for r in rows[name]])  # noqa: E731
        e_s, l_s, a_s = col('engine', 'seconds'), col('lt', 'seconds'), col('aria2', 'seconds')
        growth = med([(r['rss_peak_kib'] - r['rss_start_kib']) / 1024 for r in rows['engine']])
        lines = [
            ('Unlimited swarm, MiB/s', '%.0f' % (mib / e_s), '%.0f' % (mib / l_s), '%.0f' % (mib / a_s),
             'engine/lt %.2f, engine/aria2c %.2f' % (l_s / e_s, a_s / e_s)),
            ('CPU seconds per download', '%.2f' % col('engine', 'cpu'), '%.2f' % col('lt', 'cpu'),
             '%.2f' % col('aria2', 'cpu'), 'engine/aria2c %.2f' % (col('engine', 'cpu') / col('aria2', 'cpu'))),
            ('Peak resident memory, MiB', '%.0f' % (col('engine', 'rss_kib') / 1024), '%.0f' % (col('lt', 'rss_kib') / 1024),
             '%.0f' % (col('aria2', 'rss_kib') / 1024), 'whole process'),
            ('Engine resident growth, task to peak, MiB', '%.0f' % growth, '', '', 'goal <= 64'),
            ('First payload byte after creation, ms', '%.0f' % (1000 * col('engine', 'first_byte')),
             '%.0f' % (1000 * col('lt', 'first_byte')), '', 'goal <= 100'),
        ]
        if not self.a.swarm_only:
            lines += self.check_and_restart()
        print('\nload average after the runs: %.2f %.2f %.2f' % os.getloadavg())
        widths = [44, 10, 16, 10]
        header = ('Figure', 'engine', 'libtorrent', 'aria2c', 'ratio / note')
        for row in [header] + lines:
            print('  '.join(c.ljust(w) for c, w in zip(row, widths + [0])).rstrip())

    def check_and_restart(self):
        """The full check and the restart figures: rows of the table."""
        # Full check of the cached game folder: the content itself, no source.
        files = [os.path.join(self.d.o.content, f) for f in self.files]
        subprocess.run(['cat'] + files, stdout=subprocess.DEVNULL, check=True)
        checks, sha = [], []
        for _ in range(self.a.runs):
            self.forget_resume_data()
            checks.append(self.engine(folder=self.d.o.content, sources=False)['downloading'])
            start = time.monotonic()
            subprocess.run(['sha1sum'] + files, stdout=subprocess.DEVNULL, check=True)
            sha.append(time.monotonic() - start)
        self.forget_resume_data()

        # Restart after leave-for-later of a half-done download.
        restart, rechecked = [], []
        for _ in range(self.a.runs):
            for keep, into in ((True, restart), (False, rechecked)):
                self.fresh_out()
                self.engine(extra=['--stop-at', '50'])
                if not keep:
                    self.forget_resume_data()
                into.append(self.engine())
                self.same()

        med = statistics.median
        return [
            ('Full check of cached files, s', '%.2f' % med(checks), 'sha1sum %.2f' % med(sha), '',
             'sha1sum/engine %.2f (goal >= 1)' % (med(sha) / med(checks))),
            ('Restart at 50 %: creation to downloading, s', '%.3f' % med([r['downloading'] for r in restart]),
             'no resume %.3f' % med([r['downloading'] for r in rechecked]), '', 'goal <= 1 s, no re-read'),
            ('Restart at 50 %: rest of the download, s', '%.2f' % med([r['seconds'] for r in restart]),
             'no resume %.2f' % med([r['seconds'] for r in rechecked]), '', ''),
        ]


def main():
    p = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    p.add_argument('--mib', type=int, default=512)
    p.add_argument('--runs', type=int, default=3)
    p.add_argument('--build-dir', default=os.environ.get('KVDL_BUILD_DIR', os.path.join(ROOT, 'build')))
    p.add_argument('--swarm-only', action='store_true',
                   help='only the unlimited swarm rows (speed, CPU, memory, first byte)')
    p.add_argument('--module', help='the engine module to measure (default: the build\'s DLBT.so), e.g. an '
                   'earlier build kept to compare with')
    p.add_argument('--work', help='work folder (default BUILD_DIR/bench-figures; the content is kept there)')
    a = p.parse_args()
    a.build_dir = os.path.abspath(a.build_dir)
    Bench(a).run()


if __name__ == '__main__':
    main()
