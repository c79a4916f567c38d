#!/usr/bin/env python3
"""Starts the real program on the current X display and watches the banner
page's requests on a server on 127.0.0.1.

usage: banner_test.py KVDL PROJECT_DIR

- with IfUseBanner "yes" the banner page is requested exactly twice (the
  first load, then the one the user keeps), and the view's data goes to the
  per-user folders, not the current folder;
- the oversized page fills the whole banner box (no scroll bars), and a
  right click inside it opens no menu;
- with IfUseBanner "no" the page is never requested;
- a program without its web view's module (kvdl-webview.so) beside it or
  in the installed place still shows its window and keeps running with the
  banner on: no banner, no request for it, and the reason on standard error.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'lib'))
from x11_check import DEADLINE, SAMPLE_GAME, main_window, poll, read_bmp, screenshot, window_geometry, xdotool  # noqa: E402

KVDL, ROOT = sys.argv[1], sys.argv[2]
CONFIG = os.path.join(ROOT, 'tests', 'fixtures', 'sample-config.txt')
SERVER = os.path.join(ROOT, 'tests', 'e2e', 'lib', 'test_server.py')
# Taller and wider than the banner area: scroll bars would show if allowed.
BANNER_PAGE = b'<html><body style="margin:0;width:2000px;height:3000px;background:#2a6">banner</body></html>'
BANNER_COLOUR = (0x22, 0xaa, 0x66)
# How long to keep watching for a further request once the window is up.
SETTLE = 3.0


def set_value(page, section, key, value):
    head = page.index(b'[%s]\r\n' % section)
    line = page.index(b'%s=' % key, head)
    end = page.index(b'\r\n', line)
    return page[:line] + b'%s=%s' % (key, value) + page[end:]


def banner_requests(use, without_module=False):
    """Runs the program with IfUseBanner.bool = `use`; the banner page's
    request count once the window is up and nothing more arrives, and what
    the program wrote to standard error. `without_module`: a copy of the
    program alone in a folder of its own."""
    with tempfile.TemporaryDirectory() as tmp:
        www, log, port_file = os.path.join(tmp, 'www'), os.path.join(tmp, 'requests.log'), os.path.join(tmp, 'port')
        os.makedirs(www)
        open(log, 'w').close()
        server = subprocess.Popen([sys.executable, SERVER, '--root', www, '--log', log, '--port-file', port_file])
        program = None
        try:
            poll('server port', lambda: None if os.path.exists(port_file) else 'not yet')
            with open(port_file) as f:
                base = 'http://127.0.0.1:%s' % f.read()
            with open(CONFIG, 'rb') as f:
                page = f.read()
            page = set_value(page, b'navUrl', b'url', base.encode() + b'/banner.html')
            page = set_value(page, b'IfUseBanner', b'bool', use)
            with open(os.path.join(www, 'ztConfig.aspx'), 'wb') as f:
                f.write(page)
            with open(os.path.join(www, 'banner.html'), 'wb') as f:
                f.write(BANNER_PAGE)

            home, cwd = os.path.join(tmp, 'home'), os.path.join(tmp, 'cwd')
            os.makedirs(home)
            os.makedirs(cwd)
            env = dict(os.environ, HOME=home, XDG_CACHE_HOME=os.path.join(home, 'cache'),
                       XDG_DATA_HOME=os.path.join(home, 'data'), XDG_CONFIG_HOME=os.path.join(home, 'config'),
                       KVDL_CONFIG_URL=base + '/ztConfig.aspx')
            kvdl = KVDL
            if without_module:
                kvdl = os.path.join(tmp, 'bin', 'kvdl')
                os.makedirs(os.path.dirname(kvdl))
                shutil.copy2(KVDL, kvdl)
            banner_shown = use == b'yes' and not without_module
            errors = open(os.path.join(tmp, 'stderr'), 'w+')
            program = subprocess.Popen([kvdl, '/games/kv'], env=env, cwd=cwd, stderr=errors)
            xdotool('search', '--sync', '--onlyvisible', '--name', main_window(SAMPLE_GAME))

            def count():
                with open(log) as f:
                    return sum(1 for line in f if line.startswith('GET /banner.html'))
            if banner_shown:
                poll('two banner loads', lambda: None if count() >= 2 else '%d so far' % count())
            time.sleep(SETTLE)
            if banner_shown:
                check_banner_box(page, program.pid)
            assert program.poll() is None, 'the program ended'
            assert os.listdir(cwd) == [], os.listdir(cwd)
            if banner_shown:
                assert os.path.isdir(os.path.join(home, 'data', 'kvdl', 'web')), 'no data folder'
            errors.seek(0)
            return count(), errors.read()
        finally:
            if program is not None:
                program.terminate()
                program.wait(timeout=DEADLINE)
            server.terminate()
            server.wait(timeout=DEADLINE)


def setting(page, section, key):
    head = page.index(b'[%s]\r\n' % section)
    line = page.index(b'%s=' % key, head)
    return int(page[line + len(key) + 1:page.index(b'\r\n', line)])


def check_banner_box(page, pid):
    """The page's colour fills the banner box to its edges (a scroll bar would
    take a strip on the right or at the bottom); a right click opens no menu."""
    wid = xdotool('search', '--onlyvisible', '--name', main_window(SAMPLE_GAME)).split()[0]
    wx, wy, _, _ = window_geometry(wid)
    bw, bh, _ = read_bmp(os.path.join(ROOT, 'res', 'bitmap', '135_banner.bmp'))
    bx, by = wx + setting(page, b'bannerPos', b'posx'), wy + setting(page, b'bannerPos', b'posy')
    rows = screenshot(bx, by, bw, bh)
    # The page's text sits at the top left; the strips where scroll bars would be hold only its colour.
    edge = 20
    strips = [pixel for row in rows for pixel in row[bw - edge:]] + [pixel for row in rows[bh - edge:] for pixel in row]
    others = sum(1 for pixel in strips if pixel != BANNER_COLOUR)
    assert others == 0, '%d pixels at the right or bottom edge of the banner box are not the page\'s colour' % others

    before = set(xdotool('search', '--onlyvisible', '--name', '').split())
    xdotool('mousemove', str(bx + bw // 2), str(by + bh // 2), 'click', '3')
    time.sleep(1.0)
    after = set(xdotool('search', '--onlyvisible', '--name', '').split())
    xdotool('key', 'Escape')
    xdotool('mousemove', '1', '1')
    assert after <= before, 'a right click in the banner opened a window: %s' % (after - before)


def main():
    loads, _ = banner_requests(b'yes')
    assert loads == 2, 'banner page requested %d times with the banner on' % loads
    loads, _ = banner_requests(b'no')
    assert loads == 0, 'banner page requested %d times with the banner off' % loads
    loads, errors = banner_requests(b'yes', without_module=True)
    assert loads == 0, 'banner page requested %d times without the web view\'s module' % loads
    assert 'no banner' in errors and 'kvdl-webview.so' in errors, errors
    print('banner: two loads when on, none when off, none without the web view\'s module')
    return 0


if __name__ == '__main__':
    sys.exit(main())
