#!/usr/bin/env python3
"""Starts the real program on the current X display against a configuration
server on 127.0.0.1.

usage: startup_test.py KVDL SKIN_VIEWER PROJECT_DIR

- the first page shows at the centred template position with the configured
  size, pixel for pixel the skin's composition inside the window's outline;
- a second copy ends at once without a window while the first keeps running;
- Alt+Space offers the about box, and closing it leaves the program running;
- with the server down the message box appears, and dismissing it ends the
  program with status 1;
- pages that cannot lay out the window (LF-only line ends, 404 with a body)
  show the same message, name the reason on standard error and map no window;
- a server that never answers gives the message after about 20 s, and a copy
  started meanwhile ends without making a half-set-up window appear;
- a copy started while the page is late ends at once, and the first copy's
  window appears when the page comes.
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'lib'))
import config_server  # noqa: E402
from config_server import program_env  # noqa: E402
import x11_check  # noqa: E402
from x11_check import DEADLINE, SAMPLE_GAME, main_window, poll, read_bmp, read_ppm, xdotool, window_geometry  # noqa: E402

KVDL, VIEWER, ROOT = sys.argv[1], sys.argv[2], sys.argv[3]
CONFIG = os.path.join(ROOT, 'tests', 'fixtures', 'sample-config.txt')
BACKGROUND = os.path.join(ROOT, 'res', 'bitmap', '146_background.bmp')
SCREEN_W, SCREEN_H = 1280, 1024
TEMPLATE_W, TEMPLATE_H = 480, 325
FOLDER = '/games/sky/'
MESSAGE_CAPTION = 'KV Rezidazuda'
MAIN_WINDOW = main_window(SAMPLE_GAME)


def Server(tmp, statuses=(), delays=(), page=None):
    """The configuration server; by default the sample page with the banner
    off, since the banner's web page would cover part of the composition
    checked here."""
    if page is None:
        with open(CONFIG, 'rb') as f:
            page = f.read().replace(b'[IfUseBanner]\r\nbool=yes', b'[IfUseBanner]\r\nbool=no')
    return config_server.Server(CONFIG, tmp, statuses=statuses, delays=delays, page=page)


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
    server = Server(tmp)
    env = program_env(tmp, server.url('/ztConfig.aspx'))
    program = subprocess.Popen([KVDL] + FOLDER.split(' '), env=env)
    try:
        wid = xdotool('search', '--sync', '--onlyvisible', '--name', MAIN_WINDOW).split()[0]
        assert window_geometry(wid) == (left, top, width, height), window_geometry(wid)
        poll('first page on screen', x11_check.window_matches(
            lambda: x11_check.screenshot(left, top, width, height), composition, outline, desktop))
        assert server.requests() == ['GET /ztConfig.aspx'], server.requests()

        second = subprocess.run([KVDL], env=env, timeout=DEADLINE)
        assert second.returncode == 0, second.returncode
        assert program.poll() is None, 'the first copy ended'
        assert find_windows(MAIN_WINDOW) == [wid], find_windows(MAIN_WINDOW)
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
    server = Server(tmp)
    program = subprocess.Popen([KVDL], env=program_env(tmp, server.url('/ztConfig.aspx')))
    try:
        xdotool('search', '--sync', '--onlyvisible', '--name', MAIN_WINDOW)
    finally:
        program.terminate()
        program.wait(timeout=DEADLINE)
        server.stop()


def dismiss_message_and_expect_exit(program, started):
    """Waits for the connection message (no main window beside it), dismisses
    it and expects the program to end with status 1. Returns the seconds the
    message took to appear."""
    box = xdotool('search', '--sync', '--onlyvisible', '--name', '^%s$' % MESSAGE_CAPTION).split()[0]
    waited = time.monotonic() - started
    # Without a page the main window would carry the program's name, as the message does.
    assert find_windows(MAIN_WINDOW) == [box], 'the main window showed'
    assert program.poll() is None, 'ended before the message was dismissed'
    xdotool('windowfocus', '--sync', box, 'key', 'Return')
    program.wait(timeout=DEADLINE)
    assert program.returncode == 1, program.returncode
    return waited


def check_server_down(tmp):
    closed_port = 9  # nothing listens on the discard port here
    program = subprocess.Popen([KVDL], env=program_env(tmp, 'http://127.0.0.1:%d/ztConfig.aspx' % closed_port))
    try:
        dismiss_message_and_expect_exit(program, time.monotonic())
    finally:
        if program.poll() is None:
            program.terminate()
            program.wait(timeout=DEADLINE)


def check_pages_that_cannot_lay_out_the_window(tmp):
    with open(CONFIG, 'rb') as f:
        lf_only = f.read().replace(b'\r\n', b'\n')
    cases = [
        ('LF-only line ends', dict(page=lf_only), 'sets no window size'),
        ('404 with a body', dict(statuses=['/ztConfig.aspx=404']), 'HTTP status 404'),
    ]
    for name, server_args, reason in cases:
        server = Server(tmp, **server_args)
        program = subprocess.Popen([KVDL], env=program_env(tmp, server.url('/ztConfig.aspx')),
                                   stderr=subprocess.PIPE, text=True)
        try:
            dismiss_message_and_expect_exit(program, time.monotonic())
            err = program.stderr.read()
            assert reason in err, '%s: %r' % (name, err)
        finally:
            if program.poll() is None:
                program.terminate()
                program.wait(timeout=DEADLINE)
            server.stop()


def start_second_copy_while_waiting(tmp, delay, started):
    """Starts the program against a page that comes after `delay` seconds and
    a second copy while the first waits for it; the second must end at once.
    Returns the server and the first copy."""
    server = Server(tmp, delays=['/ztConfig.aspx=%d' % delay])
    env = program_env(tmp, server.url('/ztConfig.aspx'))
    env['DESKTOP_STARTUP_ID'] = 'kvdl-test_TIME0'
    started.append(time.monotonic())
    program = subprocess.Popen([KVDL], env=env)
    poll('request', lambda: None if server.requests() else 'no request yet')
    second = subprocess.run([KVDL], env=env, timeout=DEADLINE)
    assert second.returncode == 0, second.returncode
    assert find_windows(MAIN_WINDOW) == [], 'a window showed before the page came'
    return server, program


def check_silent_server(tmp):
    started = []
    server, program = start_second_copy_while_waiting(tmp, 600, started)
    try:
        waited = dismiss_message_and_expect_exit(program, started[0])
        assert 15 <= waited <= 40, 'the message came after %.1f s' % waited
    finally:
        if program.poll() is None:
            program.terminate()
            program.wait(timeout=DEADLINE)
        server.stop()


def check_late_page_and_second_copy(tmp):
    server, program = start_second_copy_while_waiting(tmp, 4, [])
    try:
        xdotool('search', '--sync', '--onlyvisible', '--name', MAIN_WINDOW)
        assert program.poll() is None, 'the first copy ended'
        assert server.requests() == ['GET /ztConfig.aspx'], 'the second copy fetched the page'
    finally:
        program.terminate()
        program.wait(timeout=DEADLINE)
        server.stop()


def main():
    for check in (check_first_page_and_single_instance, check_server_down,
                  check_pages_that_cannot_lay_out_the_window, check_silent_server, check_late_page_and_second_copy):
        with tempfile.TemporaryDirectory() as tmp:
            check(tmp)
            print('%s: ok' % check.__name__)
    return 0


if __name__ == '__main__':
    sys.exit(main())
