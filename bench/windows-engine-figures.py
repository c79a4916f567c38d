#!/usr/bin/env python3
"""The Windows engine module and program under Wine against the Linux ones,
in one sitting on one local deployment (tools/deploy, as engine-figures.py
makes it: two Linux seeders, nginx as the mirror, a game of SIZE MiB, 1 MiB
pieces, everything on loopback; the page offers the Windows build's DLBT.dll
and the game's installer is its Setup.exe).

Rounds, each RUNS times after one warm-up pair, alternately, medians:
  - swarm: both seeders (as peers and as server addresses) and the mirror,
    through dlbt-fetch (the program's calls to the module): the Linux tool
    with DLBT.so against the Windows tool with DLBT.dll under Wine;
  - peers: the two seeders alone;
  - mirror: the mirror alone (HTTP only);
  - program: the Windows program (kvdl.exe under Wine on a display, driven
    as a player drives it: Next pressed with xdotool) against the Windows
    tool alone on the swarm. The program's figure is Next -> its completion
    report (status 0 in nginx's report log), beside Next -> its engine-
    started report (4: torrent fetched, module checked and loaded, engine
    started), Next -> the last write into the game's files, and that last
    write -> the completion report;
  - http: a plain transfer, the game's files one after the other from the
    mirror on one HTTP session, through the program's own HTTP layer
    (http-fetch: libcurl on Linux, WinHTTP under Wine): what Wine itself
    costs, without the engine.
The engine's figure is dlbt-fetch's own time, from the engine's start-up
(DLBT_Startup, the module already loaded; its load time is given apart) to
the finished download (`seconds`); the process's wall time (with Wine's own
start-up and end, in a prefix already made) is given beside it. Neither
figure holds the module's fetch or a process's start: the warm-up run of
the program fetches DLBT.dll into the prefix, where every later run finds
it, and the program is started, its window shown, before Next.

usage: bench/windows-engine-figures.py [--mib 512] [--runs 3] [--only swarm,peers,mirror,program,http]
                                       [--build-dir build] [--windows-build-dir build-windows] [--work DIR]
Builds nothing: build both first (scripts/build, scripts/build-windows).
With the program round it runs itself under scripts/run-in-xvfb. Never part
of ctest.
"""
import argparse
import importlib.util
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path[:0] = [os.path.join(ROOT, 'tests', 'windows'), os.path.join(ROOT, 'tests', 'e2e', 'lib')]
from wine_deployed_program import WineRun  # noqa: E402
from wine_program import WinePrefix  # noqa: E402

WINE_RUN = os.path.join(ROOT, 'scripts', 'wine-run')
windows_path = WinePrefix.windows_path


def bench_module(name, file):
    spec = importlib.util.spec_from_file_location(name, os.path.join(HERE, file))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


engine_figures = bench_module('engine_figures', 'engine-figures.py')
program_figures = bench_module('program_figures', 'program-figures.py')

ROUNDS = ('swarm', 'peers', 'mirror', 'program', 'http')
SYSTEMS = ('linux', 'windows')
FINISH = 900
# The program's engine-started report.
ENGINE_STARTED = 4


class Bench:
    def __init__(self, a):
        self.a = a
        self.work = os.path.abspath(a.work or os.path.join(a.windows_build_dir, 'bench-windows-engine'))
        # The tools' prefix, without a display; the program has a prefix of its own on the display.
        self.prefix = os.path.join(self.work, 'wine-prefix')
        self.program_prefix = WinePrefix(os.path.join(self.work, 'wine-prefix-program'),
                                         os.path.join(self.work, 'wine-home'))
        self.out = os.path.join(self.work, 'out')
        self.env = dict(os.environ, DLBT_LOOPBACK_ONLY='1', XDG_CACHE_HOME=os.path.join(self.work, 'cache'))
        self.env.pop('DISPLAY', None)
        lin, win = a.build_dir, a.windows_build_dir
        self.fetch_tools = {
            'linux': [os.path.join(lin, 'bench', 'engine_fetch', 'dlbt-fetch'), '--module',
                      os.path.join(lin, 'engine', 'DLBT.so')],
            'windows': [WINE_RUN, self.prefix, os.path.join(win, 'bench', 'engine_fetch', 'dlbt-fetch.exe'),
                        '--module', windows_path(os.path.join(win, 'engine', 'DLBT.dll'))]}
        self.http_tools = {
            'linux': [os.path.join(lin, 'bench', 'http_fetch', 'http-fetch')],
            'windows': [WINE_RUN, self.prefix, os.path.join(win, 'bench', 'http_fetch', 'http-fetch.exe')]}
        self.kvdl = os.path.join(win, 'src', 'kvdl.exe')
        self.dll = os.path.join(win, 'engine', 'DLBT.dll')
        self.setup = os.path.join(win, 'tests', 'Setup.exe')
        for path in (self.fetch_tools['linux'][0], self.fetch_tools['linux'][2], self.fetch_tools['windows'][2],
                     self.http_tools['linux'][0], self.http_tools['windows'][2], self.kvdl, self.dll, self.setup):
            if not os.path.exists(path):
                raise SystemExit('bench: %s is missing: build both first (scripts/build, scripts/build-windows)' % path)

    def fresh_out(self):
        """No files and no resume data of an earlier run, on either side."""
        shutil.rmtree(self.out, ignore_errors=True)
        shutil.rmtree(os.path.join(self.work, 'cache'), ignore_errors=True)
        for prefix in (self.prefix, self.program_prefix.path):
            users = os.path.join(prefix, 'drive_c', 'users')
            for user in os.listdir(users) if os.path.isdir(users) else []:
                # The program's own state and the engine's resume data; the installed module stays.
                shutil.rmtree(os.path.join(users, user, 'AppData', 'Local', 'kvdl'), ignore_errors=True)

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

    def tool(self, argv):
        """Runs a tool's argv; its key=value figures and its wall time."""
        start = time.monotonic()
        r = subprocess.run(argv, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        wall = time.monotonic() - start
        if r.returncode != 0:
            raise SystemExit('bench: %s failed:\n%s%s' % (' '.join(argv), r.stdout, r.stderr))
        out = {k: float(v) for k, v in re.findall(r'(\w+)=(-?[0-9.]+)', r.stdout)}
        out['wall'] = wall
        return out

    def fetch(self, system, kind):
        path = tool_path(system)
        r = self.tool(self.fetch_tools[system] + ['--timeout', str(FINISH), '--sessions', '4']
                      + self.sources(kind) + [path(self.d.torrent), path(self.out)])
        engine_figures.check_same(self.d, self.files, self.out)
        return r

    def http(self, system):
        """The game's files from the mirror, one after the other on one session, into OUT/0, OUT/1, ..."""
        os.makedirs(self.out)
        mirror = self.d.env()['KVDL_DEPLOY_MIRROR_URL']
        path = tool_path(system)
        urls = [mirror + '/' + urllib.parse.quote(rel) for rel in self.files]
        r = self.tool(self.http_tools[system] + [path(self.out)] + urls)
        engine_figures.check_same(self.d, self.files, self.out, [str(i) for i in range(len(self.files))])
        return r

    def program(self):
        """The Windows program under Wine: Next -> its reports and the last write into the game's files."""
        run = WineRun(self.kvdl, self.a.build_dir, self.dll, self.setup, self.program_prefix,
                      tempfile.mkdtemp(dir=self.work), deployment=self.d)
        try:
            process = run.launch()
            wid = program_figures.wait_for_window(run.window, process, 120)
            if wid is None:
                raise SystemExit('bench: the program ended before its window (status %s)' % process.returncode)
            run.attach(process.pid, wid)
            time.sleep(1.0)  # the first page settles
            run.press('nextPos')
            next_at = time.time()
            deadline = time.monotonic() + FINISH
            while not os.path.exists(run.marker()) or (program_figures.report_time(run) or 0) < next_at:
                if time.monotonic() > deadline or process.poll() is not None:
                    raise SystemExit('bench: the program did not finish (reports %s)' % run.statuses())
                time.sleep(program_figures.TICK)
            written = max(os.stat(os.path.join(run.downloaded(), rel)).st_mtime for rel in run.game_files())
            reported = program_figures.report_time(run)
            r = {'reported': reported - next_at, 'started': program_figures.report_time(run, ENGINE_STARTED) - next_at,
                 'written': written - next_at, 'noticed': reported - written}
            process.wait(60)
            run.assert_identical()
            return r
        finally:
            run.close()
            shutil.rmtree(run.tmp, ignore_errors=True)  # the whole game a run

    def round(self, kind):
        """The round's runs: {'linux' or 'program': [...], 'windows': [...]}."""
        if kind == 'program':
            clients = [('program', self.program), ('windows', lambda: self.fetch('windows', 'swarm'))]
        elif kind == 'http':
            clients = [(system, lambda system=system: self.http(system)) for system in SYSTEMS]
        else:
            clients = [(system, lambda system=system: self.fetch(system, kind)) for system in SYSTEMS]
        # The warm-up run of the program fetches its module.
        return engine_figures.interleaved(clients, self.a.runs, self.fresh_out, lambda: None, lambda i, rows: print(
            'bench: %s round %d: %s' % (kind, i + 1, describe(kind, rows)), flush=True))

    def run(self):
        a = self.a
        os.makedirs(self.work, exist_ok=True)
        # The prefixes are made before anything is timed; the program's on the display.
        subprocess.run([WINE_RUN, self.prefix, 'hostname'], check=True, capture_output=True, env=self.env)
        if 'program' in a.only:
            self.program_prefix.make()
        extra = ['--engine-module', self.dll, '--installer', self.setup, '--no-banner']
        with engine_figures.deployment(a.build_dir, self.work, a.mib, extra) as d:
            self.d = d
            self.files, total = engine_figures.game_files(d)
            load = [os.getloadavg()]
            print('bench: %d bytes in %d files; load average %.2f' % (total, len(self.files), load[0][0]), flush=True)
            rows = {}
            for kind in a.only:
                rows[kind] = self.round(kind)
                load.append(os.getloadavg())
        self.table(rows, total / 2**20, load)

    def table(self, rows, mib, load):
        med = statistics.median
        col = lambda kind, name, key: med([r[key] for r in rows[kind][name]])  # noqa: E731
        print('\nload average (1 min) at the start and after each round: %s'
              % ', '.join('%.2f' % l[0] for l in load))
        downloads = [k for k in ('swarm', 'peers', 'mirror', 'http') if k in rows]
        header = ('Download', 'Linux', 'Windows under Wine', 'Windows / Linux speed', 'wall Linux / Windows, s')
        if downloads:
            print('| ' + ' | '.join(header) + ' |')
            print('|' + '---|' * len(header))
        for kind in downloads:
            lin, win = col(kind, 'linux', 'seconds'), col(kind, 'windows', 'seconds')
            print('| %s | %.2f s (%.0f MiB/s) | %.2f s (%.0f MiB/s) | %.2f | %.2f / %.2f |'
                  % (kind, lin, mib / lin, win, mib / win, lin / win, col(kind, 'linux', 'wall'),
                     col(kind, 'windows', 'wall')))
        if 'program' in rows:
            engine, program = col('program', 'windows', 'seconds'), col('program', 'program', 'reported')
            print('\n| Windows under Wine, swarm | seconds |')
            print('|---|---|')
            for label, value in (
                    ('engine alone (dlbt-fetch.exe): DLBT_Startup -> finished', engine),
                    ('... its module load before it', col('program', 'windows', 'load')),
                    ('... DLBT_Startup -> task created', col('program', 'windows', 'created')),
                    ('program (kvdl.exe): Next -> completion report (0)', program),
                    ('... Next -> engine-started report (4)', col('program', 'program', 'started')),
                    ('... Next -> last write into the game', col('program', 'program', 'written')),
                    ('... last write -> completion report', col('program', 'program', 'noticed')),
                    ('program - engine alone, medians (goal <= 1.0 s)', program - engine),
                    ('program - engine alone, median of the pairs', med(
                        [p['reported'] - e['seconds'] for p, e in zip(rows['program']['program'],
                                                                       rows['program']['windows'])]))):
                print('| %s | %.2f |' % (label, value))


def tool_path(system):
    """How a tool of `system` names a Linux path: as it is, or as Wine's programs see it."""
    return (lambda p: p) if system == 'linux' else windows_path


def describe(kind, rows):
    last = {name: runs[-1] for name, runs in rows.items()}
    if kind == 'program':
        p = last['program']
        return ('program Next -> report 0 %.2f s (report 4 at %.2f s, last write at %.2f s), engine alone %.2f s'
                % (p['reported'], p['started'], p['written'], last['windows']['seconds']))
    return 'Linux %.2f s, Windows under Wine %.2f s (wall %.2f s)' % (
        last['linux']['seconds'], last['windows']['seconds'], last['windows']['wall'])


def main():
    p = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    p.add_argument('--mib', type=int, default=512)
    p.add_argument('--runs', type=int, default=3)
    p.add_argument('--only', default=','.join(ROUNDS), help='rounds to run, comma-separated, of %s (default: all)'
                   % ', '.join(ROUNDS))
    p.add_argument('--build-dir', default=os.path.join(ROOT, 'build'))
    p.add_argument('--windows-build-dir', default=os.path.join(ROOT, 'build-windows'))
    p.add_argument('--work')
    a = p.parse_args()
    a.only = a.only.split(',')
    if not a.only or set(a.only) - set(ROUNDS):
        p.error('--only takes rounds of %s' % ', '.join(ROUNDS))
    a.build_dir = os.path.abspath(a.build_dir)
    a.windows_build_dir = os.path.abspath(a.windows_build_dir)
    if 'program' in a.only and not os.environ.get('KVDL_BENCH_IN_XVFB'):
        os.environ['KVDL_BENCH_IN_XVFB'] = '1'  # the program's windows on a private display
        xvfb = os.path.join(ROOT, 'scripts', 'run-in-xvfb')
        os.execv(xvfb, [xvfb, sys.executable, os.path.abspath(__file__)] + sys.argv[1:])
    os.environ['no_proxy'] = '*'
    bench = Bench(a)
    try:
        bench.run()
    finally:
        subprocess.run(['wineserver', '-k'], env=dict(os.environ, WINEPREFIX=bench.prefix), capture_output=True)
        if os.path.isdir(bench.program_prefix.path):
            bench.program_prefix.end()


if __name__ == '__main__':
    main()
