#!/usr/bin/env python3
"""A player's whole run with the real program on the current X display,
against the local deployment kit (nginx, two seeders, the mirror and the
engine module, all on loopback addresses), driven with xdotool and checked
by the files on disk and the deployment's report log.

usage: whole_run_test.py KVDL PROJECT_DIR BUILD_DIR CASE

Cases:
  complete      Next -> download -> installer marker; files byte-identical;
                reports 4 first and 0 last
  pause-resume  Pause then Resume on the download page (reports 2, 3), the
                download stands still while paused, then completes
  leave-resume  Stop -> "Yes" (leave for later, report 9), started again
                through its desktop entry, Next: report 8, completes
  discard       Stop -> "No" -> OK: files deleted, report 1, program ends
  bad-module    the served engine module differs from the one the program
                was built with: refused, nothing left in the module's place
"""
import filecmp
import os
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'lib'))
from x11_check import poll, xdotool  # noqa: E402

KVDL, ROOT, BUILD, CASE = sys.argv[1:5]
sys.path.insert(0, os.path.join(ROOT, 'tools', 'deploy'))
import local_deployment  # noqa: E402

GAME_MIB = 24
# Slow enough to press buttons while the download runs: about 1.5 MiB/s in all.
SLOW = ['--seeder-limit', str(512 * 1024), '--mirror-limit', str(512 * 1024)]
WINDOW = '^Downloader.exe$'
FINISH = 180.0


class Run:
    """One deployment and the program's home, in a temporary folder."""

    def __init__(self, tmp, extra=()):
        self.tmp = tmp
        options = local_deployment.parse_args(
            ['--build-dir', BUILD, '--run-dir', os.path.join(tmp, 'deployment'), '--quiet',
             '--content', os.path.join(BUILD, 'e2e-game', CASE), '--game-mib', str(GAME_MIB), '--no-banner'] + list(extra))
        self.deployment = local_deployment.Deployment(options).start()
        self.env_vars = self.deployment.env()
        self.downloads = os.path.join(tmp, 'downloads')
        os.makedirs(self.downloads)
        home = os.path.join(tmp, 'home')
        self.env = dict(os.environ, HOME=home, XDG_CACHE_HOME=os.path.join(home, 'cache'),
                        XDG_DATA_HOME=os.path.join(home, 'data'), XDG_CONFIG_HOME=os.path.join(home, 'config'),
                        XDG_DESKTOP_DIR=os.path.join(home, 'Desktop'), DLBT_LOOPBACK_ONLY='1',
                        KVDL_CONFIG_URL=self.env_vars['KVDL_CONFIG_URL'], no_proxy='*')
        os.makedirs(os.path.join(home, 'Desktop'))
        self.programs = []  # pids of the program's runs
        self.settings = {}
        section = None
        for line in self.deployment.page().split('\r\n'):
            if line.startswith('['):
                section = line.strip('[]')
            elif '=' in line and section:
                self.settings.setdefault((section, line.split('=', 1)[0]), line.split('=', 1)[1])

    def setting(self, section, key):
        return self.settings[(section, key)]

    def start(self, argv=None):
        """Starts the program (or what starts it) and waits for its window; the program's pid."""
        starter = subprocess.Popen(argv or [KVDL, self.downloads], env=self.env, cwd=self.tmp)
        wid = xdotool('search', '--sync', '--onlyvisible', '--name', WINDOW).split()[0]
        pid = starter.pid if argv is None else int(xdotool('getwindowpid', wid))
        self.programs.append(pid)
        geometry = dict(line.split('=') for line in xdotool('getwindowgeometry', '--shell', wid).split())
        self.origin = (int(geometry['X']), int(geometry['Y']))
        return pid

    def press(self, section, dx=20, dy=10):
        """A left click on the painted button whose position the page's `section` gives."""
        x = self.origin[0] + int(self.setting(section, 'posx')) + dx
        y = self.origin[1] + int(self.setting(section, 'posy')) + dy
        xdotool('mousemove', str(x), str(y), 'click', '1')
        xdotool('mousemove', '1', '1')

    def statuses(self):
        with open(self.env_vars['KVDL_DEPLOY_REPORT_LOG']) as f:
            return [int(m.group(1)) for m in re.finditer(r'[?&]status=(-?\d+)', f.read())]

    def wait_status(self, status, deadline=60.0):
        poll('report %d' % status, lambda: None if status in self.statuses() else 'reports so far %s' % self.statuses(),
             deadline)

    def game_files(self):
        game = self.env_vars['KVDL_DEPLOY_GAME']
        return sorted(os.path.relpath(os.path.join(d, f), game) for d, _, fs in os.walk(game) for f in fs)

    def downloaded(self):
        return os.path.join(self.downloads, self.env_vars['KVDL_DEPLOY_GAME_NAME'])

    def bytes_on_disk(self):
        total = 0
        for d, _, fs in os.walk(self.downloads):
            for f in fs:
                total += os.stat(os.path.join(d, f)).st_blocks * 512
        return total

    def wait_for_progress(self, at_least=2 * 1024 * 1024):
        poll('some bytes downloaded', lambda: None if self.bytes_on_disk() >= at_least else '%d' % self.bytes_on_disk(),
             60.0)

    def marker(self):
        return os.path.join(self.downloaded(), self.env_vars['KVDL_DEPLOY_MARKER'])

    def wait_for_installer(self):
        poll('installer marker', lambda: None if os.path.exists(self.marker()) else 'reports %s' % self.statuses(),
             FINISH)
        with open(self.marker()) as f:
            installer = int(f.readline())
        try:
            os.kill(installer, 15)
        except OSError:
            pass

    def assert_identical(self):
        game = self.env_vars['KVDL_DEPLOY_GAME']
        for rel in self.game_files():
            assert filecmp.cmp(os.path.join(game, rel), os.path.join(self.downloaded(), rel), shallow=False), rel

    def wait_end(self, pid, deadline=30.0):
        poll('the program ends', lambda: None if not running(pid) else 'still running', deadline)

    def close(self):
        for pid in self.programs:
            if running(pid):
                os.kill(pid, 15)
                try:
                    poll('the program ends', lambda: None if not running(pid) else 'still running', 10.0)
                except AssertionError:
                    os.kill(pid, 9)
        self.deployment.stop()


def running(pid):
    """True while the process lives (children of ours are reaped here)."""
    try:
        if os.waitpid(pid, os.WNOHANG)[0] == pid:
            return False
    except ChildProcessError:
        pass
    try:
        with open('/proc/%d/stat' % pid) as f:
            return f.read().split(') ')[1][0] != 'Z'
    except (OSError, IndexError):
        return False


def dialog_answer(keys):
    """Waits for a prompt of the program and answers it with `keys`."""
    def shown():
        out = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', '.'], capture_output=True, text=True)
        for wid in out.stdout.split():
            name = subprocess.run(['xdotool', 'getwindowname', wid], capture_output=True, text=True).stdout.strip()
            if name and not re.match(WINDOW, name):
                return wid
        return None
    found = []
    poll('a prompt', lambda: None if found.append(shown()) or found[-1] else 'none shown')
    wid = found[-1]
    xdotool('windowactivate', '--sync', wid)
    time.sleep(0.3)
    for key in keys:
        xdotool('key', '--window', wid, key)
        time.sleep(0.2)


def case_complete(run):
    program = run.start()
    run.press('nextPos')
    run.wait_for_installer()
    run.wait_end(program)
    run.assert_identical()
    statuses = run.statuses()
    assert statuses[0] == 4 and statuses[-1] == 0, statuses
    assert not {1, 7} & set(statuses), statuses


def case_pause_resume(run):
    run.start()
    run.press('nextPos')
    run.wait_for_progress()
    run.press('resumePos')  # the Pause/Resume button: pauses first
    run.wait_status(2)
    time.sleep(3)  # what was in flight settles
    before = run.bytes_on_disk()
    time.sleep(4)
    after = run.bytes_on_disk()
    assert after - before < 512 * 1024, 'still downloading while paused: %d bytes more' % (after - before)
    run.press('resumePos')
    run.wait_status(3)
    run.wait_for_installer()
    run.assert_identical()
    statuses = run.statuses()
    assert statuses.index(2) < statuses.index(3) < statuses.index(0), statuses


def case_leave_resume(run):
    program = run.start()
    run.press('nextPos')
    run.wait_for_progress()
    run.press('stopPos')
    dialog_answer(['Return'])  # "Yes", the default: resume later
    run.wait_end(program)
    assert 9 in run.statuses(), run.statuses()
    kept = run.bytes_on_disk()
    assert kept > 0, 'the downloaded files are gone'
    desktop = os.path.join(run.env['XDG_DESKTOP_DIR'], run.setting('applicationName', 'name') + '.desktop')
    assert os.path.exists(desktop), os.listdir(run.env['XDG_DESKTOP_DIR'])
    before = len(run.statuses())
    # Started through the desktop entry, as the desktop would start it.
    program = run.start(['gio', 'launch', desktop])
    run.press('nextPos')
    run.wait_for_installer()
    run.assert_identical()
    later = run.statuses()[before:]
    assert later[0] == 8 and later[-1] == 0, later


def case_discard(run):
    program = run.start()
    run.press('nextPos')
    run.wait_for_progress()
    run.press('stopPos')
    dialog_answer(['Tab', 'Return'])  # "No" ...
    dialog_answer(['Return'])  # ... then OK: discard
    run.wait_end(program)
    assert 1 in run.statuses(), run.statuses()
    left = [f for _, _, fs in os.walk(run.downloaded()) for f in fs] if os.path.exists(run.downloaded()) else []
    assert left == [], left
    sessions = [f for _, _, fs in os.walk(run.env['XDG_CACHE_HOME']) for f in fs if f.endswith('.tmp')]
    assert sessions == [], sessions


def case_bad_module(run):
    www = os.path.join(run.deployment.run_dir, 'www')
    with open(os.path.join(www, 'DLBT.so'), 'ab') as f:
        f.write(b'tampered')
    program = run.start()
    run.press('nextPos')
    dialog_answer(['Return'])  # the message that loading failed
    run.wait_end(program)
    place = os.path.join(run.env['XDG_DATA_HOME'])
    modules = [f for _, _, fs in os.walk(place) for f in fs if f.startswith('DLBT')]
    assert modules == [], modules
    assert 4 not in run.statuses(), run.statuses()


CASES = {
    'complete': (case_complete, []),
    'pause-resume': (case_pause_resume, SLOW),
    'leave-resume': (case_leave_resume, SLOW),
    'discard': (case_discard, SLOW),
    'bad-module': (case_bad_module, []),
}


def main():
    case, extra = CASES[CASE]
    with tempfile.TemporaryDirectory() as tmp:
        run = Run(tmp, extra)
        try:
            case(run)
        finally:
            run.close()
    print('whole run: %s passed' % CASE)
    return 0


if __name__ == '__main__':
    sys.exit(main())
