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
import struct
import subprocess
import sys
import tempfile
import time

VIEWER, ROOT = sys.argv[1], sys.argv[2]
CONFIG = os.path.join(ROOT, 'tests', 'fixtures', 'sample-config.txt')
BITMAPS = os.path.join(ROOT, 'res', 'bitmap')
WIN_X, WIN_Y = 137, 211
WIN_W, WIN_H = 580, 248
CUT = (255, 0, 0)
DEADLINE = 30.0


def read_ppm(data):
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    assert fields[0] == b'P6' and fields[3] == b'255', fields
    w, h = int(fields[1]), int(fields[2])
    pix = data[pos + 1:pos + 1 + w * h * 3]
    return w, h, [[tuple(pix[(y * w + x) * 3:(y * w + x) * 3 + 3]) for x in range(w)] for y in range(h)]


def read_bmp(path):
    with open(path, 'rb') as f:
        data = f.read()
    offset, = struct.unpack_from('<I', data, 10)
    w, h = struct.unpack_from('<ii', data, 18)
    row = (w * 3 + 3) & ~3
    rows = []
    for y in range(h):
        base = offset + (h - 1 - y) * row
        rows.append([(data[base + x * 3 + 2], data[base + x * 3 + 1], data[base + x * 3]) for x in range(w)])
    return w, h, rows


def screenshot():
    """The screen area where the window is asked to be, as rows of (r, g, b)."""
    crop = '%dx%d+%d+%d' % (WIN_W, WIN_H, WIN_X, WIN_Y)
    out = subprocess.run(['import', '-window', 'root', '-crop', crop, '+repage', '-depth', '8', 'ppm:-'],
                         check=True, capture_output=True).stdout
    return read_ppm(out)[2]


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


def poll(what, check):
    end = time.monotonic() + DEADLINE
    problem = None
    while time.monotonic() < end:
        problem = check()
        if problem is None:
            return
        time.sleep(0.2)
    raise AssertionError('%s: %s' % (what, problem))


def window_matches(composition, outline, desktop):
    def check():
        screen = screenshot()
        for y, row in enumerate(outline):
            for x, bg in enumerate(row):
                want = desktop[y][x] if bg == CUT else composition[y][x]
                got = screen[y][x]
                if got != want:
                    return 'pixel (%d,%d) is %s, want %s (%s)' % (x, y, got, want,
                                                                 'desktop' if bg == CUT else 'composition')
        return None
    return check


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


def xdotool(*args):
    return subprocess.run(['xdotool'] + list(args), check=True, capture_output=True, text=True,
                          timeout=DEADLINE).stdout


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
            poll('first page on screen', window_matches(first_page, outline, desktop))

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
            poll('download page on screen', window_matches(download_page, outline, desktop))
        finally:
            viewer.terminate()
            viewer.wait(timeout=DEADLINE)
    print('skin viewer: placement, pixels, shape, hover and page switch as expected')
    return 0


if __name__ == '__main__':
    sys.exit(main())
