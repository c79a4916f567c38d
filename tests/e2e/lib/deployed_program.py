"""The real program against the local deployment kit (tools/deploy: nginx,
seeders, the mirror and the engine module, all on loopback addresses), on
the current X display: starting it, pressing its painted buttons with
xdotool, answering its prompts, and reading the deployment's report log."""
import contextlib
import filecmp
import os
import re
import subprocess
import sys
import time

from x11_check import DEADLINE, click, main_window, poll, xdotool

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..'))
sys.path.insert(0, os.path.join(ROOT, 'tools', 'deploy'))
import local_deployment  # noqa: E402

GAME_MIB = 24


def throttled(rate):
    """Deployment options for `rate` bytes/s from each seeder and from the
    mirror. The mirror's rate holds for all its connections together: the
    program asks it for many small ranges at once from the task's first moment."""
    return ['--seeder-limit', str(rate), '--mirror-total-limit', str(rate)]


# Slow enough to press buttons while the download runs: about 1.5 MiB/s in all.
SLOW = throttled(512 * 1024)
# The deployment's game, named apart from the program (whose name the
# message boxes carry), so the main window is found by its title alone.
GAME_NAME = 'Sky Online'
# The main windows' title patterns of every run so far (a run may name its
# game otherwise): no prompt is one of them.
MAIN_WINDOWS = set()
FINISH = 180.0


class Run:
    """One deployment and the program's home, in a temporary folder."""

    def __init__(self, kvdl, build, tmp, extra=(), content_name='game', deployment=None):
        """With `deployment` (a started one) the run uses it and leaves it running at close()."""
        self.kvdl = kvdl
        self.tmp = tmp
        self.owns_deployment = deployment is None
        if deployment is None:
            options = local_deployment.parse_args(
                ['--build-dir', build, '--run-dir', os.path.join(tmp, 'deployment'), '--quiet',
                 '--content', os.path.join(build, 'e2e-game', content_name), '--game-mib', str(GAME_MIB),
                 '--no-banner', '--set', 'applicationName.name=' + GAME_NAME] + list(extra))
            deployment = local_deployment.Deployment(options).start()
        self.deployment = deployment
        self.env_vars = self.deployment.env()
        # A blank and a quote in the folder: it must survive the desktop entry and the command line.
        self.downloads = os.path.join(tmp, "Player's Games")
        os.makedirs(self.downloads)
        home = os.path.join(tmp, 'home')
        self.env = dict(os.environ, HOME=home, XDG_CACHE_HOME=os.path.join(home, 'cache'),
                        XDG_DATA_HOME=os.path.join(home, 'data'), XDG_CONFIG_HOME=os.path.join(home, 'config'),
                        XDG_DESKTOP_DIR=os.path.join(home, 'Desktop'), DLBT_LOOPBACK_ONLY='1',
                        KVDL_CONFIG_URL=self.env_vars['KVDL_CONFIG_URL'], no_proxy='*',
                        KVDL_GAME_PUBLIC_KEY=self.env_vars['KVDL_DEPLOY_GAME_PUBLIC_KEY'])
        os.makedirs(os.path.join(home, 'Desktop'))
        self.programs = []  # pids of the program's runs
        self.settings = {}
        section = None
        for line in self.deployment.page().split('\r\n'):
            if line.startswith('['):
                section = line.strip('[]')
            elif '=' in line and section:
                self.settings.setdefault((section, line.split('=', 1)[0]), line.split('=', 1)[1])
        self.window = main_window(self.setting('applicationName', 'name'))
        MAIN_WINDOWS.add(self.window)

    def setting(self, section, key):
        return self.settings[(section, key)]

    def start(self, argv=None):
        """Starts the program (or what starts it) and waits for its window; the program's pid."""
        starter = self.launch(argv)
        wid = xdotool('search', '--sync', '--onlyvisible', '--name', self.window).split()[0]
        pid = starter.pid if argv is None else int(xdotool('getwindowpid', wid))
        self.attach(pid, wid)
        return pid

    def launch(self, argv=None):
        """Starts the program (or what starts it) without waiting; its Popen."""
        return subprocess.Popen(argv or [self.kvdl, self.downloads], env=self.env, cwd=self.tmp)

    def attach(self, pid, wid):
        """The program `pid` shows its main window `wid`: buttons are pressed relative to it."""
        self.programs.append(pid)
        self.wid = wid
        geometry = dict(line.split('=') for line in xdotool('getwindowgeometry', '--shell', wid).split())
        self.origin = (int(geometry['X']), int(geometry['Y']))

    @contextlib.contextmanager
    def sources_held(self):
        """Holds the deployment's seeders and mirror while the block runs: a
        download cannot end, however slow the machine, while Stop is pressed
        and its prompt answered (nginx still serves the page and the reports)."""
        self.deployment.hold_sources(True)
        try:
            yield
        finally:
            self.deployment.hold_sources(False)

    def press(self, section, dx=20, dy=10):
        """A left click on the painted button whose position the page's `section` gives."""
        x = self.origin[0] + int(self.setting(section, 'posx')) + dx
        y = self.origin[1] + int(self.setting(section, 'posy')) + dy
        click(x, y)

    def statuses(self):
        with open(self.env_vars['KVDL_DEPLOY_REPORT_LOG']) as f:
            return [int(m.group(1)) for m in re.finditer(r'[?&]status=(-?\d+)', f.read())]

    def downloaded_by_report(self, status):
        """Bytes from mirrors, server peers and peers that the last event report with `status` carries."""
        with open(self.env_vars['KVDL_DEPLOY_REPORT_LOG']) as f:
            lines = [line for line in f if re.search(r'[?&]status=%d(&|\s|$)' % status, line)]
        fields = dict(re.findall(r'[?&](http|serverP2P|peerP2P)=(\d+)', lines[-1]))
        return sum(int(v) for v in fields.values())

    def wait_status(self, status, deadline=60.0):
        poll('report %d' % status, lambda: None if status in self.statuses() else 'reports so far %s' % self.statuses(),
             deadline)

    def game_files(self):
        game = self.env_vars['KVDL_DEPLOY_GAME']
        return sorted(os.path.relpath(os.path.join(d, f), game) for d, _, fs in os.walk(game) for f in fs)

    def game_bytes(self):
        """The size of the whole game, its files together (a little over GAME_MIB)."""
        game = self.env_vars['KVDL_DEPLOY_GAME']
        return sum(os.path.getsize(os.path.join(game, rel)) for rel in self.game_files())

    def downloaded(self):
        return os.path.join(self.downloads, self.env_vars['KVDL_DEPLOY_GAME_NAME'])

    def bytes_on_disk(self):
        total = 0
        for d, _, fs in os.walk(self.downloads):
            for f in fs:
                total += os.stat(os.path.join(d, f)).st_blocks * 512
        return total

    def percent(self):
        """The download's percentage in the main window's title, or None. The
        title shows it once the download runs; before, the download page is
        drawn but its Stop and Pause do nothing yet."""
        # Not xdotool(): a title read may fail while the window changes.
        title = subprocess.run(['xdotool', 'getwindowname', self.wid], capture_output=True, text=True).stdout
        found = re.match(r'([0-9]+)% ', title)
        return int(found.group(1)) if found else None

    def wait_for_progress(self, at_least=2 * 1024 * 1024):
        """Waits until the download runs (Stop and Pause act) and `at_least` bytes are on disk."""
        def running():
            if self.percent() is None:
                return 'no percentage in the title'
            on_disk = self.bytes_on_disk()
            return None if on_disk >= at_least else '%d bytes on disk' % on_disk
        poll('the download running', running, 60.0)

    def installed_module(self):
        """The engine module in the program's module place, or None."""
        for folder, _, files in os.walk(self.env['XDG_DATA_HOME']):
            if 'DLBT.so' in files:
                return os.path.join(folder, 'DLBT.so')
        return None

    def marker(self):
        return os.path.join(self.downloaded(), self.env_vars['KVDL_DEPLOY_MARKER'])

    def wait_for_installer(self):
        poll('installer marker', lambda: None if os.path.exists(self.marker()) else 'reports %s' % self.statuses(),
             FINISH)
        self.close_installer()

    def close_installer(self):
        """Closes the window the sample installer shows: its process id is the marker's first line."""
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
        """Waits for the program to end and for the X server to take its window
        away, so that the next start finds the new window, not the old one."""
        poll('the program ends', lambda: None if not running(pid) else 'still running', deadline)
        poll('its window goes', lambda: None if not shown(self.window) else 'still shown', deadline)

    def close(self):
        for pid in self.programs:
            if running(pid):
                os.kill(pid, 15)
                try:
                    poll('the program ends', lambda: None if not running(pid) else 'still running', 10.0)
                except AssertionError:
                    os.kill(pid, 9)
        if self.owns_deployment:
            self.deployment.stop()


def complete_run(run):
    """Starts the program and presses Next: the download completes, the installer
    runs and the program ends, with byte-identical files and the reports 4
    first and 0 last, and no 1 or 7 between. The reports."""
    program = run.start()
    run.press('nextPos')
    run.wait_for_installer()
    run.wait_end(program)
    run.assert_identical()
    statuses = run.statuses()
    assert statuses[0] == 4 and statuses[-1] == 0, statuses
    assert not {1, 7} & set(statuses), statuses
    return statuses


def finish_resumed(run, kept, argv=None):
    """Starts the program again on the folder that holds `kept` bytes and presses
    Next: a resumed session (reports 8 ... 0) that completes byte-identical and
    checks what was on disk instead of fetching it again (pieces in flight aside)."""
    before = len(run.statuses())
    run.start(argv)
    run.press('nextPos')
    run.wait_for_installer()
    run.assert_identical()
    later = run.statuses()[before:]
    assert later[0] == 8 and later[-1] == 0, later
    again = run.downloaded_by_report(0)
    assert again < run.game_bytes() - kept + 4 * 1024 * 1024, (again, kept, run.game_bytes())


def shown(name):
    """Ids of the shown windows whose name matches `name`."""
    out = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', name], capture_output=True, text=True)
    return out.stdout.split()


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


def shown_prompt(pid, main=None):
    """A shown prompt of the program `pid` (a window of its other than the
    main and the floating window), or None. With `main`, the main window's
    id, the main window is told by its id instead of its title (a Windows
    prompt carries its owner's title)."""
    out = subprocess.run(['xdotool', 'search', '--onlyvisible', '--pid', str(pid), '--name', ''],
                         capture_output=True, text=True)
    screen = xdotool('getdisplaygeometry').split()
    for wid in out.stdout.split():
        name = subprocess.run(['xdotool', 'getwindowname', wid], capture_output=True, text=True).stdout.strip()
        geometry = subprocess.run(['xdotool', 'getwindowgeometry', '--shell', wid], capture_output=True, text=True)
        if geometry.returncode != 0:
            continue  # closed since the search
        size = dict(line.split('=') for line in geometry.stdout.split())
        is_main = wid == main if main is not None else any(re.match(window, name) for window in MAIN_WINDOWS)
        if (is_main or re.match(FLOAT_WINDOW, name)
                or int(size['WIDTH']) < 20 or [size['WIDTH'], size['HEIGHT']] == screen):
            continue
        return wid
    return None


def wait_prompt(pid, deadline=DEADLINE, main=None):
    """Waits for a prompt of the program `pid` to show; its window id. `main`: see shown_prompt."""
    found = []

    def shown_now():
        found[:] = [shown_prompt(pid, main)]
        return None if found[0] else 'none shown'
    poll('a prompt', shown_now, deadline)
    return found[0]


def dialog_answer(pid, keys, deadline=DEADLINE, main=None):
    """Waits (at most `deadline` seconds) for a prompt of the program `pid` and
    answers it with `keys`, typed into it as a user would. `main`: see shown_prompt."""
    wid = wait_prompt(pid, deadline, main)
    # A loaded machine may map the prompt well before GTK has set up its
    # buttons and focus: keys typed too soon are lost.
    time.sleep(1.0)
    xdotool('windowfocus', '--sync', wid)
    poll('the prompt has the focus', lambda: None if xdotool('getwindowfocus').strip() == wid else 'not yet')
    for key in keys:
        xdotool('key', key)
        time.sleep(0.2)

    def closed():
        if shown_prompt(pid, main) != wid:
            return None
        name = subprocess.run(['xdotool', 'getwindowname', wid], capture_output=True, text=True).stdout.strip()
        return 'still shown: "%s" after %s; the focus is on %s' % (
            name, keys, subprocess.run(['xdotool', 'getwindowfocus'], capture_output=True, text=True).stdout.strip())
    poll('the prompt closes', closed)


FLOAT_WINDOW = '^Download progress$'
# The folder chooser that Browse opens.
CHOOSER = '^Please select a folder to save the files.$'


def float_window():
    """The floating progress window's id once it is shown."""
    return xdotool('search', '--sync', '--onlyvisible', '--name', FLOAT_WINDOW).split()[0]


def float_menu(item):
    """Chooses the `item`-th entry (from 1) of the floating window's right-click menu."""
    wid = float_window()
    xdotool('mousemove', '--window', wid, '60', '17', 'click', '3')
    time.sleep(0.5)
    for _ in range(item):
        xdotool('key', 'Down')
        time.sleep(0.1)
    xdotool('key', 'Return')
    xdotool('mousemove', '1', '1')
