#!/usr/bin/env python3
"""Starts the real program on the current X display against a configuration
server on 127.0.0.1.

usage: startup_test.py KVDL SKIN_VIEWER PROJECT_DIR

- the first page shows at the centred template position with the configured
  size, pixel for pixel the skin's composition inside the window's outline;
- a second copy ends at once without a window while the first keeps running;
- Alt+Space offers the about box, and closing it leaves the program running;
- with the server down the message box appears, and dismissing it ends the program;
- a page answered with 404 and a body starts with a record of defaults.
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'lib'))
import x11_check  # noqa: E402
from x11_check import DEADLINE, poll, read_bmp, read_ppm, xdotool, window_geometry  # noqa: E402
from config_server import program_env  # noqa: E402
import config_server  # noqa: E402

KVDL, VIEWER, ROOT = sys.argv[1], sys.argv[2], sys.argv[3]
CONFIG = os.path.join(ROOT, 'tests', 'fixtures', 'sample-config.txt')
BACKGROUND = os.path.join(ROOT, 'res', 'bitmap', '146_background.bmp')
SCREEN_W, SCREEN_H = 1280, 1024
TEMPLATE_W, TEMPLATE_H = 480, 325
FOLDER = '/games/sky/'
MESSAGE_CAPTION = 'KV Rezidazuda'


def find_windows(name):
    result = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', name], capture_output=True, text=True)
    return result.stdout.split()


def top_level_windows():
    """Every visible top-level window, named or not (pop-up menus have no name)."""
    result = subprocess.run(['xdotool', 'search', '--onlyvisible', '--maxdepth', '1', '--class', ''],
                            capture_output=True, text=True)
    return result.stdout.split()


def expected_first_page(tmp):
    """The first page as the skin composes it, dumped by the skin viewer."""
    dump = os.path.join(tmp, 'composition.ppm')
    viewer = subprocess.Popen([VIEWER, CONFIG, '--at', '0,0', '--folder', FOLDER, '--dump-composition', dump])
    try:
        poll('composition dump', lambda: None if os.path.exists(dump) else 'not written yet')
    finally:
        viewer.terminate()
        viewer.wait(timeout=DEADLINE)
    with open(dump, 'rb') as f:
        return read_ppm(f.read())[2]


def check_first_page_and_single_instance(tmp):
    composition = expected_first_page(tmp)
    _, _, outline = read_bmp(BACKGROUND)
    left, top = (SCREEN_W - TEMPLATE_W) // 2, (SCREEN_H - TEMPLATE_H) // 2
    width, height = len(outline[0]), len(outline)
    desktop = x11_check.screenshot(left, top, width, height)
    server = config_server.Server(CONFIG, tmp)
    env = program_env(tmp, server.url('/ztConfig.aspx'))
    program = subprocess.Popen([KVDL] + FOLDER.split(' '), env=env)
    try:
        wid = xdotool('search', '--sync', '--onlyvisible', '--name', '^Downloader.exe$').split()[0]
        assert window_geometry(wid) == (left, top, width, height), window_geometry(wid)
        poll('first page on screen', x11_check.window_matches(
            lambda: x11_check.screenshot(left, top, width, height), composition, outline, desktop))
        assert server.requests() == ['GET /ztConfig.aspx'], server.requests()

        second = subprocess.run([KVDL], env=env, timeout=DEADLINE)
        assert second.returncode == 0, second.returncode
        assert program.poll() is None, 'the first copy ended'
        assert find_windows('^Downloader.exe$') == [wid], find_windows('^Downloader.exe$')
        assert server.requests() == ['GET /ztConfig.aspx'], 'the second copy fetched the page'

        # Alt+Space opens the window menu; its one item opens the about box.
        before = len(top_level_windows())
        xdotool('windowfocus', '--sync', wid, 'key', 'alt+space')
        poll('window menu', lambda: None if len(top_level_windows()) > before else 'no menu yet')
        xdotool('key', 'Down', 'Return')
        poll('about box', lambda: None if find_windows('^About KV Rezidazuda$') else 'no about box yet')
        about = find_windows('^About KV Rezidazuda$')[0]
        xdotool('windowfocus', '--sync', about, 'key', 'Return')
        poll('about box closed', lambda: None if not find_windows('^About KV Rezidazuda$') else 'still open')
        assert program.poll() is None, 'the about box ended the program'
    finally:
        program.terminate()
        program.wait(timeout=DEADLINE)
        server.stop()
    # A copy started after the first ended runs normally.
    server = config_server.Server(CONFIG, tmp)
    program = subprocess.Popen([KVDL], env=program_env(tmp, server.url('/ztConfig.aspx')))
    try:
        xdotool('search', '--sync', '--onlyvisible', '--name', '^Downloader.exe$')
    finally:
        program.terminate()
        program.wait(timeout=DEADLINE)
        server.stop()


def check_server_down(tmp):
    closed_port = 9  # nothing listens on the discard port here
    program = subprocess.Popen([KVDL], env=program_env(tmp, 'http://127.0.0.1:%d/ztConfig.aspx' % closed_port))
    try:
        box = xdotool('search', '--sync', '--onlyvisible', '--name', '^%s$' % MESSAGE_CAPTION).split()[0]
        assert find_windows('^Downloader.exe$') == [], 'the main window showed'
        assert program.poll() is None, 'ended before the message was dismissed'
        xdotool('windowfocus', '--sync', box, 'key', 'Return')
        program.wait(timeout=DEADLINE)
        assert program.returncode == 0, program.returncode
    finally:
        if program.poll() is None:
            program.terminate()
            program.wait(timeout=DEADLINE)


def check_error_page_gives_defaults(tmp):
    server = config_server.Server(CONFIG, tmp, statuses=['/ztConfig.aspx=404'])
    env = program_env(tmp, server.url('/ztConfig.aspx'))
    program = subprocess.Popen([KVDL], env=env)
    try:
        cache = os.path.join(env['XDG_CACHE_HOME'], 'kvdl')
        def session_file():
            names = [n for n in os.listdir(cache) if n.endswith('.tmp')] if os.path.isdir(cache) else []
            return names[0] if names else None
        poll('session file', lambda: None if session_file() else 'not written yet')
        with open(os.path.join(cache, session_file())) as f:
            assert 'id=None' in f.read(), 'the default identity was not stored'
        assert find_windows('^%s$' % MESSAGE_CAPTION) == [], 'an error page is not a failed connection'
        time.sleep(0.5)
        assert program.poll() is None, 'the program ended on an error page'
    finally:
        program.terminate()
        program.wait(timeout=DEADLINE)
        server.stop()


def main():
    for check in (check_first_page_and_single_instance, check_server_down, check_error_page_gives_defaults):
        with tempfile.TemporaryDirectory() as tmp:
            check(tmp)
            print('%s: ok' % check.__name__)
    return 0


if __name__ == '__main__':
    sys.exit(main())
