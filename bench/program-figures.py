#!/usr/bin/env python3
"""The whole program's performance figures, measured from outside: the real
program (kvdl) on a private Xvfb display against the shared local deployment
(tools/deploy: two seeders, nginx as the mirror, a game of SIZE MiB, 1 MiB
pieces, the banner on), driven with xdotool as a player would, beside the
minimal libtorrent client (lt_client.py) and aria2c on the same swarm.

Figures (medians of RUNS runs, interleaved in one sitting):
  - unlimited swarm: Next -> the installer's marker, against lt_client.py and
    aria2c (process start -> end) on the same content;
  - limited sources: the seeders and the mirror capped with the kit's limits
    so that together they deliver at most 50 MiB/s; Next -> marker;
  - in both, also Next -> the completion report (status 0) in nginx's report
    log: the download as the program sees it, before the fixed wait that
    precedes the installer;
  - CPU seconds of the program per download (Next -> the program's end:
    its own threads and the children it reaped, from wait4; the WebKit
    processes apart, from /proc);
  - resident memory of the program at its first page and its peak while
    downloading (VmRSS, VmHWM); what the first page's memory is made of
    (smaps_rollup and the biggest mappings, printed once);
  - start-up, launch -> main window mapped (banner on), against a bare GTK 3
    window (a tiny C program built here) measured the same way, alternately;
  - Next -> downloading (the first MiB on disk) of a fresh download, from
    the limited round's runs (alone: `--only next`, each run ended once it
    is downloading);
  - restart after leave-for-later (sources at half the limited rate, so
    that the rest does not arrive while the prompt is up): Stop at half way,
    "Yes", the program started again, Next -> new bytes on disk, and the
    bytes it read meanwhile (rchar: a full check would read the half
    already there);
  - mirrors from the first second: one seeder at 15 MiB/s and the mirror at
    20 MiB/s for all its connections together; the engine alone (dlbt-fetch,
    the program's calls) against the program's Next -> completion report,
    alternately, and the program's memory growth on that download.

usage: bench/program-figures.py [--mib 512] [--runs 3] [--build-dir build] [--work DIR]
                                [--only unlimited,limited,next,restart,mirrors | --only startup]
With --only startup, only the start-up figure, on a small game of its own
(a minute or two): the program and the bare window alternately, RUNS times
after one warm-up pair.
Builds nothing but the bare window: build the project first (scripts/build).
Runs itself under scripts/run-in-xvfb. Never part of ctest.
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

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, 'tools', 'deploy'))
sys.path.insert(0, os.path.join(ROOT, 'tests', 'e2e', 'lib'))
import local_deployment  # noqa: E402
from deployed_program import Run, dialog_answer  # noqa: E402

_spec = importlib.util.spec_from_file_location('engine_figures', os.path.join(HERE, 'engine-figures.py'))
engine_figures = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(engine_figures)

MIB = 2**20
CEILING = 50 * MIB
# The page asks for 4 connections to the mirror; nginx limits each response.
MIRROR_SESSIONS = 4
SEEDER_LIMIT = int(22.5 * MIB)
MIRROR_LIMIT = (CEILING - 2 * SEEDER_LIMIT) // MIRROR_SESSIONS
TICK = 0.01
ROUNDS = ('unlimited', 'limited', 'next', 'restart', 'mirrors', 'startup')
# The mirrors round: one seeder and the mirror (its rate for all connections together).
MIRRORS_SEEDER_LIMIT = 15 * MIB
MIRRORS_MIRROR_LIMIT = 20 * MIB
# The start-up figure alone needs a game only for the deployment's page.
STARTUP_MIB = 8
BARE_TITLE = 'bare-gtk-window'
BARE_C = r'''
#include <gtk/gtk.h>
int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(w), "%s");
  gtk_window_set_default_size(GTK_WINDOW(w), 580, 248);
  g_signal_connect(w, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(w);
  gtk_main();
  return 0;
}
''' % BARE_TITLE
CLK = os.sysconf('SC_CLK_TCK')


# -- /proc ---------------------------------------------------------------------

def status_kib(pid, key):
    try:
        with open('/proc/%d/status' % pid) as f:
            for line in f:
                if line.startswith(key + ':'):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def cpu_seconds(pid):
    """utime + stime + the reaped children's (cutime + cstime) of pid."""
    try:
        with open('/proc/%d/stat' % pid) as f:
            fields = f.read().rsplit(') ', 1)[1].split()
        return sum(int(x) for x in fields[11:15]) / CLK
    except (OSError, IndexError):
        return None


def read_chars(pid):
    try:
        with open('/proc/%d/io' % pid) as f:
            return int(next(line for line in f if line.startswith('rchar:')).split()[1])
    except (OSError, StopIteration):
        return 0


def children(pid):
    out = []
    for entry in os.listdir('/proc'):
        if entry.isdigit():
            try:
                with open('/proc/%s/stat' % entry) as f:
                    if int(f.read().rsplit(') ', 1)[1].split()[1]) == pid:
                        out.append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    return out


def first_page_memory(pid):
    """smaps_rollup's main lines and the ten biggest mappings by resident size, as text."""
    lines = []
    with open('/proc/%d/smaps_rollup' % pid) as f:
        for line in f:
            if line.split(':')[0] in ('Rss', 'Pss', 'Shared_Clean', 'Private_Clean', 'Private_Dirty', 'Anonymous'):
                lines.append('  ' + ' '.join(line.split()))
    by_name, name = {}, None
    with open('/proc/%d/smaps' % pid) as f:
        for line in f:
            head = line.split()
            if '-' in head[0] and ':' not in head[0]:
                name = head[5] if len(head) > 5 else '[anonymous]'
            elif head[0] == 'Rss:':
                by_name[name] = by_name.get(name, 0) + int(head[1])
    biggest = sorted(by_name.items(), key=lambda kv: -kv[1])[:10]
    lines += ['  %7d kB  %s' % (kib, n) for n, kib in biggest]
    return '\n'.join(lines)


# -- windows -------------------------------------------------------------------

def wait_for_window(title, process, deadline=60.0):
    """The id of the first visible window named `title` (a regex), polled every 10 ms;
    None when the process ends first."""
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        if process.poll() is not None:
            return None
        r = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', title], capture_output=True, text=True)
        if r.stdout.split():
            return r.stdout.split()[0]
        time.sleep(TICK)
    raise SystemExit('bench: no window %s within %d s' % (title, deadline))


def report_time(run, status=0):
    """When nginx logged the program's last report with `status` (0: the completion report): seconds
    since the epoch, or None before the first."""
    with open(run.env_vars['KVDL_DEPLOY_REPORT_LOG']) as f:
        done = [line for line in f if re.search(r'[?&]status=%d(&|\s|$)' % status, line)]
    return float(done[-1].split()[0]) if done else None


def reap(process, deadline=60.0):
    """Waits for a child of ours; its CPU seconds (own and its reaped children's) from wait4."""
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        pid, status, usage = os.wait4(process.pid, os.WNOHANG)
        if pid == process.pid:
            process.returncode = status
            return usage.ru_utime + usage.ru_stime
        time.sleep(TICK)
    process.kill()
    raise SystemExit('bench: pid %d did not end' % process.pid)


class Bench:
    def __init__(self, a):
        self.a = a
        self.work = os.path.abspath(a.work or os.path.join(a.build_dir, 'bench-program'))
        self.kvdl = os.path.join(a.build_dir, 'src', 'kvdl')
        self.smaps = None
        # The reference clients of engine-figures.py, on the same swarm.
        self.ref = engine_figures.Bench(argparse.Namespace(build_dir=a.build_dir, work=os.path.join(self.work, 'ref'),
                                                            module=None))

    def limited_deployment(self, name='limited'):
        return self.deployment(name, ['--seeder-limit', str(SEEDER_LIMIT), '--mirror-limit', str(MIRROR_LIMIT)])

    def deployment(self, name, extra=(), content='content', mib=None):
        options = local_deployment.parse_args([
            '--quiet', '--build-dir', self.a.build_dir, '--run-dir', os.path.join(self.work, name),
            '--content', os.path.join(self.work, content), '--game-name', 'Game',
            '--game-mib', str(mib or self.a.mib), '--piece-kib', '1024'] + list(extra))
        return local_deployment.Deployment(options)

    # -- the bare window ---------------------------------------------------------

    def build_bare(self):
        src = os.path.join(self.work, 'bare.c')
        self.bare = os.path.join(self.work, 'bare-gtk')
        with open(src, 'w') as f:
            f.write(BARE_C)
        flags = subprocess.run(['pkg-config', '--cflags', '--libs', 'gtk+-3.0'], capture_output=True, text=True,
                               check=True).stdout.split()
        subprocess.run(['cc', '-O2', '-o', self.bare, src] + flags, check=True)

    def bare_startup(self):
        start = time.monotonic()
        p = subprocess.Popen([self.bare])
        if wait_for_window('^%s$' % BARE_TITLE, p) is None:
            raise SystemExit('bench: the bare window ended (status %s)' % p.returncode)
        seconds = time.monotonic() - start
        p.terminate()
        p.wait()
        return seconds

    # -- the program -------------------------------------------------------------

    def start_program(self, run, r):
        """Launches the program of `run` and waits for its main window; fills r['startup']."""
        for _ in range(3):
            start = time.monotonic()
            process = run.launch()
            wid = wait_for_window(run.window, process)
            if wid is not None:
                break
            # Now and then the X server refuses a connection on this busy machine.
            print('bench: the program ended before its window (status %s); started again' % process.returncode)
        else:
            raise SystemExit('bench: the program does not start')
        r['startup'] = time.monotonic() - start
        run.attach(process.pid, wid)
        return process

    def program(self, d, run=None, leave_at=None, end_when_downloading=False):
        """One run of the program on deployment d: Next, then until the installer's marker
        (or, with leave_at, until that many bytes are on disk: Stop, "Yes"; with
        end_when_downloading, until it is downloading: ended as the system ends it). Its figures."""
        run = run or Run(self.kvdl, self.a.build_dir, tempfile.mkdtemp(dir=self.tmp), deployment=d)
        try:
            r = self.measure_program(run, leave_at, end_when_downloading)
        except BaseException:
            run.close()
            raise
        if leave_at is None and not end_when_downloading:
            run.assert_identical()
            shutil.rmtree(run.tmp, ignore_errors=True)  # 512 MiB a run
        return r

    def measure_program(self, run, leave_at, end_when_downloading):
        finishes = leave_at is None and not end_when_downloading
        r = {}
        process = self.start_program(run, r)
        pid = process.pid
        time.sleep(2.0)  # the first page settles: the banner loads
        r['page_rss'] = status_kib(pid, 'VmRSS')
        r['web_rss'] = sum(status_kib(c, 'VmRSS') for c in children(pid))
        if self.smaps is None:
            self.smaps = first_page_memory(pid)
        kept = run.bytes_on_disk()
        web_cpu = {c: cpu_seconds(c) or 0.0 for c in children(pid)}
        cpu0, chars0 = cpu_seconds(pid), read_chars(pid)
        run.press('nextPos')
        start, wall_start = time.monotonic(), time.time()
        deadline = start + 600
        peak, web_end = 0, {}
        while time.monotonic() < deadline:
            peak = max(peak, status_kib(pid, 'VmHWM'))
            for c in children(pid):
                seconds = cpu_seconds(c)
                if seconds is not None:
                    web_end[c] = seconds
            on_disk = run.bytes_on_disk()
            if 'downloading' not in r and on_disk >= kept + MIB:
                r['downloading'] = time.monotonic() - start
                r['read_before_downloading'] = read_chars(pid) - chars0
                if end_when_downloading:
                    process.terminate()  # the close path, as at logoff
                    break
            if leave_at is not None and on_disk >= leave_at:
                run.press('stopPos')
                dialog_answer(pid, ['Return'])  # "Yes": resume later
                break
            if os.path.exists(run.marker()):
                r['seconds'] = time.monotonic() - start
                break
            time.sleep(TICK)
        else:
            raise SystemExit('bench: the program did not finish within 600 s')
        r['peak_rss'] = peak
        if finishes:
            r['reported'] = report_time(run) - wall_start
            with open(run.marker()) as f:
                try:
                    os.kill(int(f.readline()), 15)  # the sample installer's window
                except (OSError, ValueError):
                    pass
        r['cpu'] = reap(process) - cpu0
        # The children seen while downloading: the WebKit processes (and the installer at the end).
        r['web_cpu'] = sum(v - web_cpu.get(c, 0.0) for c, v in web_end.items())
        return r

    def restart(self, d):
        """Leave-for-later at half way, then the program again on the same folder."""
        run = Run(self.kvdl, self.a.build_dir, tempfile.mkdtemp(dir=self.tmp), deployment=d)
        self.program(d, run, leave_at=self.total // 2)
        if 9 not in run.statuses():
            run.close()
            raise SystemExit('bench: leave-for-later was not reported: %s' % run.statuses())
        kept = run.bytes_on_disk()
        r = self.program(d, run)
        r['kept'] = kept
        return r

    # -- the rounds --------------------------------------------------------------

    def run(self):
        only = self.a.only
        if 'unlimited' in only:
            engine_figures.ensure_package(lambda: shutil.which('aria2c'), 'aria2')
            engine_figures.ensure_package(engine_figures.has_lt, 'python3-libtorrent')
        os.makedirs(self.work, exist_ok=True)
        self.tmp = tempfile.mkdtemp(dir=self.work, prefix='runs-')
        load = [os.getloadavg()]
        if only == ['startup']:
            try:
                self.build_bare()
                rows = self.startup_round()
            finally:
                shutil.rmtree(self.tmp, ignore_errors=True)
            self.report_startup(rows, load + [os.getloadavg()])
            return
        rounds = {}
        try:
            if 'unlimited' in only:
                self.build_bare()
                rounds['unlimited'] = self.unlimited_round()
                load.append(os.getloadavg())
            if 'limited' in only:
                rounds['limited'] = self.limited_round()
            elif 'next' in only:
                rounds['next'] = self.next_round()
            if 'restart' in only:
                rounds['restart'] = self.restart_round()
            if 'mirrors' in only:
                rounds['mirrors'] = self.mirrors_round()
            load.append(os.getloadavg())
        finally:
            shutil.rmtree(self.tmp, ignore_errors=True)
        self.report(rounds, load)

    def reference_on(self, d):
        """The reference clients of engine-figures.py, pointed at deployment d's sources and files."""
        ref = self.ref
        ref.d, ref.mirror = d, d.env()['KVDL_DEPLOY_MIRROR_URL']
        ref.seeders = ['%s:%d' % (s, d.seeder_port) for s in d.seeder_addresses]
        ref.files = engine_figures.game_files(d)[0]
        return ref

    def unlimited_round(self):
        rows = {'program': [], 'lt': [], 'aria2': [], 'bare': []}
        with self.deployment('unlimited') as d:
            ref = self.reference_on(d)
            self.total = sum(os.path.getsize(os.path.join(d.o.content, f)) for f in ref.files)
            print('bench: %d bytes in %d files; load average %.2f' % (self.total, len(ref.files), os.getloadavg()[0]),
                  flush=True)
            tracker, ref.tracker_port = engine_figures.start_tracker(self.work, ref.seeders)
            try:
                clients = [('bare', self.bare_startup), ('program', lambda: self.program(d)),
                           ('lt', ref.lt_client), ('aria2', ref.aria2)]
                for name, client in clients:  # warm-up: files cached, programs loaded
                    ref.fresh_out()
                    client()
                for i in range(self.a.runs):
                    for name, client in clients:
                        ref.fresh_out()
                        rows[name].append(client())
                        if name in ('lt', 'aria2'):
                            ref.same()
                    print('bench: unlimited round %d: program %.2f s (start-up %.2f s, bare %.2f s), lt %.2f s, '
                          'aria2c %.2f s' % (i + 1, rows['program'][-1]['seconds'], rows['program'][-1]['startup'],
                                             rows['bare'][-1], rows['lt'][-1]['seconds'], rows['aria2'][-1]['seconds']),
                          flush=True)
            finally:
                tracker.terminate()
                tracker.wait()
        return rows

    def startup_round(self):
        """Launch -> window mapped, the bare window and the program (banner on) alternately."""
        rows = {'program': [], 'bare': []}
        with self.deployment('startup', content='content-startup', mib=STARTUP_MIB) as d:
            for i in range(self.a.runs + 1):  # the first pair warms up
                bare = self.bare_startup()
                run = Run(self.kvdl, self.a.build_dir, tempfile.mkdtemp(dir=self.tmp), deployment=d)
                r = {}
                try:
                    pid = self.start_program(run, r).pid
                    time.sleep(1.0)  # the banner loads before the program is closed
                finally:
                    run.close()
                run.wait_end(pid)
                if i == 0:
                    continue
                rows['bare'].append(bare)
                rows['program'].append(r)
                print('bench: start-up %d: program %.3f s, bare %.3f s' % (i, r['startup'], bare), flush=True)
        return rows

    def report_startup(self, rows, load):
        start, bare = statistics.median([r['startup'] for r in rows['program']]), statistics.median(rows['bare'])
        print('\nload average (1, 5, 15 min) at the start %s, at the end %s' % tuple('%.2f %.2f %.2f' % l for l in load))
        print('Start-up, launch -> window mapped: program %.3f s, bare %.3f s: %.2f x bare (goal <= 1.5); medians of %d'
              % (start, bare, start / bare, len(rows['bare'])))

    def limited_round(self):
        limited = []
        with self.limited_deployment() as d:
            self.total_of(d)
            for i in range(self.a.runs):
                limited.append(self.program(d))
                print('bench: limited round %d: program %.2f s, downloading %.3f s after Next'
                      % (i + 1, limited[-1]['seconds'], limited[-1]['downloading']), flush=True)
        return limited

    def next_round(self):
        """Fresh downloads on the limited sources, each ended once it is downloading."""
        starts = []
        with self.limited_deployment() as d:
            self.total_of(d)
            for i in range(self.a.runs):
                run = Run(self.kvdl, self.a.build_dir, tempfile.mkdtemp(dir=self.tmp), deployment=d)
                starts.append(self.program(d, run, end_when_downloading=True))
                shutil.rmtree(run.tmp, ignore_errors=True)
                print('bench: next %d: downloading %.3f s after Next' % (i + 1, starts[-1]['downloading']), flush=True)
        return starts

    def mirrors_round(self):
        """One seeder and the mirror: the engine alone (dlbt-fetch: the program's calls, the mirror
        from the task's creation) and the program (Next -> completion report), alternately."""
        rows = {'engine': [], 'program': []}
        with self.deployment('mirrors', ['--seeders', '1', '--seeder-limit', str(MIRRORS_SEEDER_LIMIT),
                                         '--mirror-total-limit', str(MIRRORS_MIRROR_LIMIT)]) as d:
            self.total_of(d)
            ref = self.reference_on(d)
            for i in range(self.a.runs):
                ref.fresh_out()
                rows['engine'].append(ref.engine())
                ref.same()
                rows['program'].append(self.program(d))
                print('bench: mirrors round %d: engine %.2f s, program Next -> completion report %.2f s'
                      % (i + 1, rows['engine'][-1]['seconds'], rows['program'][-1]['reported']), flush=True)
        return rows

    def total_of(self, d):
        """The game's size in bytes (the unlimited round sets it too)."""
        game = d.env()['KVDL_DEPLOY_GAME']
        self.total = sum(os.path.getsize(os.path.join(p, f)) for p, _, fs in os.walk(game) for f in fs)

    def restart_round(self):
        restarts = []
        # Half the limited rate: the rest must not arrive while the prompt is up.
        with self.deployment('restart', ['--seeder-limit', str(SEEDER_LIMIT // 2),
                                         '--mirror-limit', str(MIRROR_LIMIT // 2)]) as d:
            self.total_of(d)
            for i in range(self.a.runs):
                restarts.append(self.restart(d))
                print('bench: restart %d: downloading %.3f s after Next, %d bytes read meanwhile'
                      % (i + 1, restarts[-1]['downloading'], restarts[-1]['read_before_downloading']), flush=True)
        return restarts

    def report(self, rounds, load):
        """The table of medians, with a row for each figure of the rounds that ran."""
        mib = self.total / MIB
        med = statistics.median
        col = lambda rs, key: med([r[key] for r in rs])  # noqa: E731
        ceiling_s = self.total / CEILING
        lines = []
        rows = rounds.get('unlimited')
        p = rows['program'] if rows else []
        limited = rounds.get('limited', [])
        if rows:
            lt, ar = rows['lt'], rows['aria2']
            p_s, l_s, a_s = col(p, 'seconds'), col(lt, 'seconds'), col(ar, 'seconds')
            lines += [
                ('Unlimited swarm, Next -> finished, MiB/s', '%.0f (%.2f s)' % (mib / p_s, p_s),
                 '%.0f' % (mib / l_s), '%.0f' % (mib / a_s),
                 'program/lt %.2f, program/aria2c %.2f' % (l_s / p_s, a_s / p_s)),
                ('... Next -> completion report, s', '%.2f' % col(p, 'reported'), '', '',
                 'the marker follows after the 3 s wait before the installer')]
        if limited:
            lim_s = col(limited, 'seconds')
            lines += [
                ('Limited sources (ceiling 50 MiB/s), MiB/s', '%.1f (%.2f s)' % (mib / lim_s, lim_s), '', '',
                 '%.1f %% of the ceiling (goal >= 95 %%)' % (100 * ceiling_s / lim_s)),
                ('... Next -> completion report, s', '%.2f (%.1f MiB/s)' % (col(limited, 'reported'),
                                                                        mib / col(limited, 'reported')), '', '',
                 '%.1f %% of the ceiling' % (100 * ceiling_s / col(limited, 'reported')))]
        starts = limited or rounds.get('next', [])
        if starts:
            lines.append(('Next -> downloading (limited sources), s', '%.3f' % col(starts, 'downloading'), '', '',
                          'runs %s' % ', '.join('%.3f' % r['downloading'] for r in starts)))
        if rows:
            growth = med([(r['peak_rss'] - r['page_rss']) / 1024 for r in p + limited])
            start, bare = col(p, 'startup'), med(rows['bare'])
            lines += [
                ('CPU seconds per download (program)', '%.2f' % col(p, 'cpu'), '%.2f' % col(lt, 'cpu'),
                 '%.2f' % col(ar, 'cpu'), 'program/aria2c %.2f; WebKit processes %.2f s more'
                 % (col(p, 'cpu') / col(ar, 'cpu'), col(p, 'web_cpu'))),
                ('Resident memory at the first page, MiB', '%.0f' % (col(p, 'page_rss') / 1024), '', '',
                 'WebKit processes %.0f MiB more' % (col(p, 'web_rss') / 1024)),
                ('Peak resident memory, MiB', '%.0f' % (col(p, 'peak_rss') / 1024),
                 '%.0f' % (col(lt, 'rss_kib') / 1024), '%.0f' % (col(ar, 'rss_kib') / 1024), 'whole process'),
                ('Growth, first page -> peak, MiB', '%.0f' % growth, '', '', 'goal <= 64 (unlimited and limited runs)'),
                ('Start-up, launch -> window mapped, s', '%.3f' % start, 'bare %.3f' % bare, '',
                 '%.2f x bare (goal <= 1.5)' % (start / bare))]
        restarts = rounds.get('restart')
        if restarts:
            lines.append(('Restart: Next -> downloading, s', '%.3f' % col(restarts, 'downloading'), '', '',
                          'runs %s; read meanwhile %.1f MiB of %.0f MiB kept'
                          % (', '.join('%.3f' % r['downloading'] for r in restarts),
                             col(restarts, 'read_before_downloading') / MIB, col(restarts, 'kept') / MIB)))
        mirrors = rounds.get('mirrors')
        if mirrors:
            e_s, p_s = col(mirrors['engine'], 'seconds'), col(mirrors['program'], 'reported')
            lines += [
                ('Seeder 15 + mirror 20 MiB/s, Next -> report, s', '%.2f' % p_s, 'engine %.2f' % e_s, '',
                 'program - engine %.2f s (goal <= 1.0); runs %s' % (
                     p_s - e_s, ', '.join('%.2f/%.2f' % (p['reported'], e['seconds'])
                                         for p, e in zip(mirrors['program'], mirrors['engine'])))),
                ('... growth, first page -> peak, MiB', '%.0f' % med([(r['peak_rss'] - r['page_rss']) / 1024
                                                                    for r in mirrors['program']]), '', '',
                 'goal <= 64')]
        if self.smaps:
            print('\nfirst page of the program (the first run), kB:\n' + self.smaps)
        print('\nload average (1, 5, 15 min) at the start, between the rounds, at the end: %s'
              % ', '.join('%.2f %.2f %.2f' % l for l in load))
        widths = [44, 16, 12, 8]
        header = ('Figure', 'program', 'libtorrent', 'aria2c', 'ratio / note')
        for row in [header] + lines:
            print('  '.join(c.ljust(w) for c, w in zip(row, widths + [0])).rstrip())


def main():
    p = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    p.add_argument('--mib', type=int, default=512)
    p.add_argument('--runs', type=int, default=3)
    p.add_argument('--build-dir', default=os.environ.get('KVDL_BUILD_DIR', os.path.join(ROOT, 'build')))
    p.add_argument('--work', help='work folder (default BUILD_DIR/bench-program; the content is kept there)')
    p.add_argument('--only', default=','.join(r for r in ROUNDS if r not in ('next', 'startup')),
                   help='rounds to run, comma-separated, of %s (default: all but next and startup; the limited '
                        'round gives the next figure too, the unlimited round the start-up figure; startup '
                        'alone runs only the start-up figure)' % ', '.join(ROUNDS))
    a = p.parse_args()
    a.only = a.only.split(',')
    if not a.only or set(a.only) - set(ROUNDS) or ('startup' in a.only and len(a.only) > 1):
        p.error('--only takes rounds of %s, or startup alone' % ', '.join(ROUNDS))
    a.build_dir = os.path.abspath(a.build_dir)
    if not os.environ.get('KVDL_BENCH_IN_XVFB'):
        os.environ['KVDL_BENCH_IN_XVFB'] = '1'
        argv = [os.path.join(ROOT, 'scripts', 'run-in-xvfb'), sys.executable, os.path.abspath(__file__)]
        os.execv(argv[0], argv + sys.argv[1:])
    os.environ['DLBT_LOOPBACK_ONLY'] = '1'
    os.environ['no_proxy'] = '*'
    Bench(a).run()


if __name__ == '__main__':
    main()
