#!/usr/bin/env python3
"""The skin viewer built for Windows, under Wine on the current X display:
the first page and the download page show on screen pixel for pixel as the
program composed them inside the skin's outline, and the desktop outside it
(the window region from the skin's cut colour).

usage: skin_viewer_wine_test.py SKIN_VIEWER_EXE WINE_RUN WINE_PREFIX PROJECT_DIR [SCREENSHOT_DIR]

With SCREENSHOT_DIR the two pages are also saved there as PNG.
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'e2e', 'lib'))
import x11_check  # noqa: E402
from x11_check import DEADLINE, poll, read_bmp, read_ppm  # noqa: E402

VIEWER, WINE_RUN, PREFIX, ROOT = sys.argv[1:5]
SHOTS = sys.argv[5] if len(sys.argv) > 5 else None
CONFIG = os.path.join(ROOT, 'tests', 'fixtures', 'sample-config.txt')
BACKGROUND = os.path.join(ROOT, 'res', 'bitmap', '146_background.bmp')
LEFT, TOP = 40, 30


def check_page(tmp, page):
    dump = os.path.join(tmp, page + '.ppm')
    argv = [WINE_RUN, PREFIX, VIEWER, CONFIG, '--at', '%d,%d' % (LEFT, TOP), '--folder', '/games/sky/',
            '--dump-composition', dump]
    if page == 'download':
        argv += ['--page', 'download']
    _, _, outline = read_bmp(BACKGROUND)
    width, height = len(outline[0]), len(outline)
    desktop = x11_check.screenshot(LEFT, TOP, width, height)
    viewer = subprocess.Popen(argv, cwd=tmp)
    try:
        poll('composition dump', lambda: None if os.path.exists(dump) else 'not written yet', deadline=60)
        with open(dump, 'rb') as f:
            w, h, composition = read_ppm(f.read())
        assert (w, h) == (width, height), (w, h)
        poll(page + ' page on screen', x11_check.window_matches(
            lambda: x11_check.screenshot(LEFT, TOP, width, height), composition, outline, desktop))
        if SHOTS:
            subprocess.run(['import', '-window', 'root', '-crop', '%dx%d+%d+%d' % (width, height, LEFT, TOP),
                            '+repage', os.path.join(SHOTS, 'windows-%s-page.png' % page)], check=True)
    finally:
        viewer.terminate()
        viewer.wait(timeout=DEADLINE)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        for page in ('first', 'download'):
            check_page(tmp, page)
    print('ok')


if __name__ == '__main__':
    main()
