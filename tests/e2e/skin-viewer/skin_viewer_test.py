#!/usr/bin/env python3
"""Runs the skin viewer on the current X display and checks the real window.

usage: skin_viewer_test.py SKIN_VIEWER PROJECT_DIR

- the window sits where it was asked to;
- inside its outline the screen shows exactly the composition, and the cut
  corners show the desktop that was there before;
- the pointer over Next turns it hot, leaving the window turns it back;
- a click on Next shows the download page.
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'lib'))
import x11_check  # noqa: E402
from x11_check import DEADLINE, poll, read_bmp, read_ppm, xdotool  # noqa: E402

VIEWER, ROOT = sys.argv[1], sys.argv[2]
CONFIG = os.path.join(ROOT, 'tests', 'fixtures', 'sample-config.txt')
BITMAPS = os.path.join(ROOT, 'res', 'bitmap')
WIN_X, WIN_Y = 137, 211
WIN_W, WIN_H = 580, 248


def screenshot():
    """The screen area where the window is asked to be, as rows of (r, g, b)."""
    return x11_check.screenshot(WIN_X, WIN_Y, WIN_W, WIN_H)


def config_value(section, key):
    current = None
    with open(CONFIG, 'rb') as f:
        for line in f.read().decode('latin-1').split('\r\n'):
            line = line.strip()
            if line.startswith('['):
                current = line[1:].rstrip(']').strip()
            elif current == section and line.split('=')[0].strip() == key:
                return line.split('=', 1)[1].strip()
    raise KeyError(section + '.' + key)


def area_shows(image, left, top):
    def check():
        screen = screenshot()
        for y, row in enumerate(image):
            for x, want in enumerate(row):
                got = screen[top + y][left + x]
                if got != want:
                    return 'pixel (%d,%d) of the button is %s, want %s' % (x, y, got, want)
        return None
    return check


def main():
    desktop = screenshot()
    _, _, outline = read_bmp(os.path.join(BITMAPS, '146_background.bmp'))
    _, _, next_normal = read_bmp(os.path.join(BITMAPS, '137_next.bmp'))
    _, _, next_hot = read_bmp(os.path.join(BITMAPS, '160_next_hot.bmp'))
    next_x, next_y = int(config_value('nextPos', 'posx')), int(config_value('nextPos', 'posy'))

    with tempfile.TemporaryDirectory() as tmp:
        dump = os.path.join(tmp, 'composition.ppm')
        viewer = subprocess.Popen([VIEWER, CONFIG, '--at', '%d,%d' % (WIN_X, WIN_Y), '--folder', '/games/sky/',
                                   '--progress', '50', '--dump-composition', dump])
        try:
            wid = xdotool('search', '--sync', '--name', '^Skin viewer').split()[0]
            geometry = dict(line.split('=') for line in xdotool('getwindowgeometry', '--shell', wid).split())
            assert (int(geometry['X']), int(geometry['Y'])) == (WIN_X, WIN_Y), geometry
            assert (int(geometry['WIDTH']), int(geometry['HEIGHT'])) == (WIN_W, WIN_H), geometry

            poll('first dump', lambda: None if os.path.exists(dump) else 'not written yet')
            with open(dump, 'rb') as f:
                first_page = read_ppm(f.read())[2]
            poll('first page on screen', x11_check.window_matches(screenshot, first_page, outline, desktop))

            xdotool('mousemove', str(WIN_X + next_x + 40), str(WIN_Y + next_y + 12))
            poll('Next under the pointer', area_shows(next_hot, next_x, next_y))
            xdotool('mousemove', '5', '5')
            poll('Next after leaving', area_shows(next_normal, next_x, next_y))

            def dumped_download_page():
                with open(dump, 'rb') as f:
                    return None if read_ppm(f.read())[2] != first_page else 'still the first page'
            xdotool('mousemove', str(WIN_X + next_x + 40), str(WIN_Y + next_y + 12), 'click', '1')
            xdotool('mousemove', '5', '5')
            poll('download page dumped', dumped_download_page)
            with open(dump, 'rb') as f:
                download_page = read_ppm(f.read())[2]
            assert download_page != first_page
            poll('download page on screen', x11_check.window_matches(screenshot, download_page, outline, desktop))
        finally:
            viewer.terminate()
            viewer.wait(timeout=DEADLINE)
    print('skin viewer: placement, pixels, shape, hover and page switch as expected')
    return 0


if __name__ == '__main__':
    sys.exit(main())
