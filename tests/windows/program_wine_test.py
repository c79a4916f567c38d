#!/usr/bin/env python3
"""The Windows program end to end under Wine on the current X display, with
the scripted fake engine module (built as a DLL) as its engine, fetched with
the page from a server on 127.0.0.1 that also takes the event reports.

usage: program_wine_test.py KVDL_EXE FAKE_ENGINE_DLL PROJECT_DIR [SCREENSHOT_DIR]

In one prefix of the test's own, with a notification area (trayer) on the
display, the steps in order (each one starts from where the last one left
the program):
- first-page     the first page shows at the page's size, the web browser
                 control in the banner's place going to the banner's page;
- next           Next: the engine module is fetched and checked, the task
                 runs (report 4) and the title carries the download's
                 percentage;
- pause-resume   the Pause/Resume button pauses the task and resumes it
                 (reports 2, 3);
- minimise       minimise hides the main window and shows the floating
                 window; a double-click on it brings the main window back;
- second-start   minimised again, a second copy started brings the first
                 one's main window forward and ends without a window of its
                 own;
- tray-close     the notification-area icon's menu "Close" ends the program
                 (report 7);
- stop-yes       a new run, Stop, "Yes": a shell link on the desktop holds
                 the save folder, the program ends (report 9);
- resume-link    the shell link opened as Explorer opens it starts the
                 program on the same folder; Next resumes (report 8);
- stop-no        Stop, "No", OK: the task is released with its files, the
                 shell link is gone and the program ends;
- unicode-folder a save folder with non-ASCII letters, written with both
                 '/' and '\\', reaches the program whole: the download goes
                 there.
With SCREENSHOT_DIR the download page and the floating window are saved
there as PNG (docs/).
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'e2e', 'lib'))
sys.path.insert(0, HERE)
import config_server  # noqa: E402
from background import Background  # noqa: E402
from deployed_program import FLOAT_WINDOW, dialog_answer, running, shown  # noqa: E402
from notification_area import PANEL, in_panel, start_panel  # noqa: E402
from wine_program import START, WinePrefix, started_window  # noqa: E402
from x11_check import SAMPLE_GAME, click, main_window, poll, read_bmp, screenshot, window_geometry, xdotool  # noqa: E402

KVDL, FAKE_ENGINE, ROOT = sys.argv[1:4]
SHOTS = sys.argv[4] if len(sys.argv) > 4 else None
PAGE = os.path.join(ROOT, 'tests', 'fixtures', 'sample-config.txt')
BANNER = os.path.join(ROOT, 'res', 'bitmap', '135_banner.bmp')
GAME = 'GameClient'
# A download that runs on: 42 % of 4 GiB, 512 KiB/s.
SCRIPT = ('name %s\n'
          'step 3 42.37 1819821670 4294967296 524288 http=1000 server=2000 peer=3000 conn=5\n' % GAME)
# Any bytes stand for the torrent: the fake engine never reads it, and the
# page pins none and no game key is built in.
TORRENT = b'd4:infod4:name10:GameClient12:piece lengthi262144eee'
WINDOW = main_window(SAMPLE_GAME)
DOUBLE_CLICK = 0.6


class Program:
    """The page server, the prefix, and the program's runs in it."""

    def __init__(self, tmp, background, nav_url=None):
        """`nav_url` replaces the page's banner address."""
        self.tmp = tmp
        self.background = background
        self.server = config_server.Server(PAGE, os.path.join(tmp, 'server'))
        www = self.server.root
        base = 'http://127.0.0.1:%d' % self.server.port
        with open(PAGE, 'rb') as f:
            page = f.read().decode('utf-8').replace('http://127.0.0.1:8080', base)
        page = page.replace('/DLBT.so', '/DLBT.dll')
        if nav_url:
            page = page.replace(base + '/banner.html', nav_url)
        with open(os.path.join(www, 'ztConfig.aspx'), 'w', newline='') as f:
            f.write(page)
        self.settings = {}
        section = None
        for line in page.split('\r\n'):
            if line.startswith('['):
                section = line.strip('[]')
            elif '=' in line and section:
                self.settings.setdefault((section, line.split('=', 1)[0]), line.split('=', 1)[1])
        shutil.copy(FAKE_ENGINE, os.path.join(www, 'DLBT.dll'))
        with open(os.path.join(www, 'game.torrent'), 'wb') as f:
            f.write(TORRENT)
        with open(os.path.join(tmp, 'script'), 'w') as f:
            f.write(SCRIPT)
        self.log = os.path.join(tmp, 'engine.log')
        digest = subprocess.run(['sha256sum', FAKE_ENGINE], check=True, capture_output=True,
                                text=True).stdout.split()[0]
        self.prefix = WinePrefix(os.path.join(tmp, 'prefix'), os.path.join(tmp, 'home')).make()
        path = self.prefix.windows_path
        self.env = {'KVDL_CONFIG_URL': base + '/ztConfig.aspx', 'KVDL_ENGINE_SHA256': digest,
                    'DLBT_LOOPBACK_ONLY': '1', 'DLBT_FAKE_SCRIPT': path(os.path.join(tmp, 'script')),
                    'DLBT_FAKE_LOG': path(self.log)}
        self.downloads = os.path.join(tmp, "Player's Games")
        os.makedirs(self.downloads)
        self.pid = None
        self.last_press = 0.0
        # Screen pixels per skin pixel: the prefix's DPI / 96.
        self.scale = 1
        # The program's standard error, kept in a file.
        self.stderr_path = os.path.join(tmp, 'stderr.txt')
        self.stderr = open(self.stderr_path, 'w')

    def setting(self, section, key):
        return self.settings[(section, key)]

    def start(self, folder=None, starter=None):
        """Starts the program on `folder` (a Windows path; the downloads
        folder by default), or through `starter` (a function that starts
        it), and waits for its main window."""
        if starter is None:
            self.prefix.start(KVDL, [folder or self.prefix.windows_path(self.downloads)], env=self.env,
                              stderr=self.stderr)
        else:
            starter()
        self.wid, self.pid = started_window(main_shown)
        self.origin = window_geometry(self.wid)[:2]

    def press(self, section, dx=20, dy=10):
        """A left click on the painted button whose position the page's `section` gives."""
        x = self.origin[0] + (int(self.setting(section, 'posx')) + dx) * self.scale
        y = self.origin[1] + (int(self.setting(section, 'posy')) + dy) * self.scale
        # Two clicks on one spot within Windows' double-click time (500 ms)
        # make a double-click, which a button does not take as a click.
        time.sleep(max(0.0, self.last_press + DOUBLE_CLICK - time.monotonic()))
        click(x, y)
        self.last_press = time.monotonic()

    def statuses(self):
        return [int(m.group(1)) for m in re.finditer(r'[?&]status=(-?\d+)', '\n'.join(self.server.requests()))]

    def wait_status(self, status, after=0):
        """Waits for report `status` among the reports from the `after`-th on."""
        poll('report %d' % status,
             lambda: None if status in self.statuses()[after:] else 'reports so far %s' % self.statuses(), 60.0)

    def engine_calls(self, name):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding='utf-8') as f:
            return [line.split()[1:] for line in f if line.split()[:1] == [name]]

    def wait_end(self):
        pid = self.pid
        poll('the program ends', lambda: None if not running(pid) else 'still running')
        poll('its window goes', lambda: None if not main_shown() else 'still shown')

    def save(self, wid, name):
        if SHOTS:
            time.sleep(1.0)  # a few ticks: every text drawn
            subprocess.run(['import', '-window', wid, os.path.join(SHOTS, name)], check=True)

    def stderr_lines(self):
        with open(self.stderr_path, encoding='utf-8', errors='replace') as f:
            return f.read().splitlines()

    def close(self):
        self.prefix.end()
        self.server.stop()
        self.stderr.close()


def main_shown():
    """The shown main windows (the icon's window in the panel is none)."""
    return [wid for wid in shown(WINDOW) if not in_panel(wid)]


def download_page_title(program):
    titles = [xdotool('getwindowname', wid).strip() for wid in main_shown()]
    return None if any(t.startswith('42% ') for t in titles) else 'titles %s' % titles


def step_first_page(program):
    program.start()
    x, y, w, h = window_geometry(program.wid)
    assert (w, h) == (int(program.setting('downloadersize', 'width')),
                      int(program.setting('downloadersize', 'height'))), (w, h)
    # The banner's place is the web browser control's: it goes to the
    # banner's page (the server's GET), which Wine, without a web engine
    # here, cannot draw: one plain colour, where the skin has a picture.
    poll('the banner page fetched',
         lambda: None if 'GET /banner.html' in program.server.requests() else program.server.requests())
    assert program.server.requests()[0] == 'GET /ztConfig.aspx', program.server.requests()
    bx, by = int(program.setting('bannerPos', 'posx')), int(program.setting('bannerPos', 'posy'))
    _, _, banner = read_bmp(BANNER)
    bw, bh = len(banner[0]), len(banner)

    def drawn():
        colours = {pixel for row in screenshot(x + bx, y + by, bw, bh) for pixel in row}
        return None if len(colours) == 1 else '%d colours in the banner\'s place' % len(colours)
    poll('the control in the banner\'s place', drawn)


def step_next(program):
    program.press('nextPos')
    program.wait_status(4)
    poll('the percentage in the title', lambda: download_page_title(program))
    assert program.server.requests().count('GET /DLBT.dll') == 1, program.server.requests()
    assert program.engine_calls('DLBT_Downloader_Initialize_FromBuffer'), 'no task created'
    program.save(program.wid, 'windows-program-download-page.png')


def step_pause_resume(program):
    before = len(program.statuses())
    program.press('resumePos')  # the Pause/Resume button: pauses first
    program.wait_status(2, before)
    poll('the engine paused', lambda: None if program.engine_calls('DLBT_Downloader_Pause') else 'not yet')
    program.press('resumePos')
    program.wait_status(3, before)
    poll('the engine resumed', lambda: None if program.engine_calls('DLBT_Downloader_Resume') else 'not yet')


def minimise(program):
    program.press('miniPos', 5, 5)
    poll('the floating window', lambda: None if shown(FLOAT_WINDOW) else 'not shown')
    poll('the main window hides', lambda: None if not main_shown() else 'still shown')
    return shown(FLOAT_WINDOW)[0]


def step_minimise(program):
    float_window = minimise(program)
    screen_w, screen_h = (int(v) for v in xdotool('getdisplaygeometry').split())
    x, y, w, h = window_geometry(float_window)
    assert (x, y, w, h) == (int(0.7 * screen_w), int(0.15 * screen_h), 135, 35), (x, y, w, h)
    program.save(float_window, 'windows-floating-window.png')
    xdotool('mousemove', '--window', float_window, '60', '17', 'click', '--repeat', '2', '--delay', '80', '1')
    poll('the main window is back', lambda: None if main_shown() else 'still hidden')
    poll('the floating window hides', lambda: None if not shown(FLOAT_WINDOW) else 'still shown')


def step_second_start(program):
    minimise(program)
    first = program.pid
    second = program.prefix.start(KVDL, [program.prefix.windows_path(program.downloads)], env=program.env)
    poll('the first window comes forward', lambda: None if main_shown() else 'still hidden', START)
    assert second.wait(timeout=START) == 0
    assert [int(xdotool('getwindowpid', wid)) for wid in main_shown()] == [first]
    assert running(first)


def tray_icon():
    """The program's icon in trayer's panel. Wine embeds it as an XEmbed
    client without a title: any other window inside the panel, narrower
    than the panel itself."""
    panel = shown(PANEL)
    for wid in subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', ''], capture_output=True,
                              text=True).stdout.split():
        if wid in panel or not in_panel(wid):
            continue
        try:
            if window_geometry(wid)[2] < window_geometry(panel[0])[2]:
                return wid
        except subprocess.CalledProcessError:
            continue  # gone since the search
    return None


def step_tray_close(program):
    before = len(program.statuses())
    icon = []
    poll('the icon in the notification area', lambda: None if icon.append(tray_icon()) or icon[-1] else 'none')
    xdotool('mousemove', '--window', icon[-1], '4', '4', 'click', '3')
    time.sleep(1.0)
    xdotool('key', 'Down')  # "Close", the first item
    xdotool('key', 'Return')
    program.wait_end()
    program.wait_status(7, before)


def step_stop_yes(program):
    program.start()
    before = len(program.statuses())
    program.press('nextPos')
    poll('the percentage in the title', lambda: download_page_title(program))
    program.press('stopPos')
    dialog_answer(program.pid, ['Return'], main=program.wid)  # "Yes", the default: resume later
    program.wait_end()
    program.wait_status(9, before)
    program.prefix.resume_link(program.setting('applicationName', 'name'), program.downloads)


def step_resume_link(program):
    link = program.prefix.resume_link(program.setting('applicationName', 'name'), program.downloads)
    before = len(program.statuses())
    program.start(starter=lambda: program.prefix.open_with_shell(link, env=program.env))
    assert other_windows(program) == [], other_windows(program)  # no console window beside it
    program.press('nextPos')
    program.wait_status(8, before)
    poll('the percentage in the title', lambda: download_page_title(program))


def other_windows(program):
    """The titles of the shown, titled windows of processes other than the
    program and the notification area."""
    found = []
    for wid in subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', '.'], capture_output=True,
                              text=True).stdout.split():
        name = xdotool('getwindowname', wid).strip()
        if name != 'panel' and int(xdotool('getwindowpid', wid)) != program.pid:
            found.append(name)
    return found


def step_stop_no(program):
    released = len(program.engine_calls('DLBT_Downloader_Release'))
    program.press('stopPos')
    dialog_answer(program.pid, ['Tab', 'Return'], main=program.wid)  # "No" ...
    dialog_answer(program.pid, ['Return'], main=program.wid)  # ... then OK: discard
    program.wait_end()
    calls = program.engine_calls('DLBT_Downloader_Release')[released:]
    assert len(calls) == 1 and calls[0][-1] != '0', calls  # released with its files
    assert program.prefix.desktop_links() == [], program.prefix.desktop_links()


def step_unicode_folder(program):
    folder = os.path.join(program.tmp, 'Spiele Ünïcødé 下载', 'sub')
    os.makedirs(folder)
    # Half of it with '/', as a player may type it.
    windows = program.prefix.windows_path(folder)
    mixed = windows[:windows.index('sub') - 1] + '/sub'
    program.start(folder=mixed)
    program.press('nextPos')
    poll('the percentage in the title', lambda: download_page_title(program))
    created = program.engine_calls('DLBT_Downloader_Initialize_FromBuffer')[-1]
    assert 'Ünïcødé 下载' in ' '.join(created), created


STEPS = [
    ('first-page', step_first_page),
    ('next', step_next),
    ('pause-resume', step_pause_resume),
    ('minimise', step_minimise),
    ('second-start', step_second_start),
    ('tray-close', step_tray_close),
    ('stop-yes', step_stop_yes),
    ('resume-link', step_resume_link),
    ('stop-no', step_stop_no),
    ('unicode-folder', step_unicode_folder),
]


def main():
    background = Background()
    with tempfile.TemporaryDirectory() as tmp:
        program = None
        try:
            start_panel(background)
            program = Program(tmp, background)
            for name, step in STEPS:
                step(program)
                print('ok: %s' % name, flush=True)
        finally:
            if program is not None:
                program.close()
            background.stop()
    return 0


if __name__ == '__main__':
    sys.exit(main())
