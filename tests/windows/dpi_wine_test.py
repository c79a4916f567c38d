#!/usr/bin/env python3
"""The Windows program at the screen's DPI, under Wine on the current X
display: one prefix at 96 DPI and one at 192 (its LogPixels), each with the
scripted fake engine module and the page server of program_wine_test.py.

usage: dpi_wine_test.py KVDL_EXE FAKE_ENGINE_DLL PROJECT_DIR [SCREENSHOT_DIR]
on a screen as large as a 200 % one (2560x1600: the window is placed as the
page says, and must be on it whole).

At 192 DPI the main window is twice the page's size, its first page on
screen is the 96-DPI one with every pixel doubled (skin, outline and text),
Next pressed at its doubled place starts the download, and the floating
window is twice its skin's size. With SCREENSHOT_DIR the first page at 96
DPI, and the pages and the floating window at 192 DPI, are saved there as
PNG (docs/).
"""
import os
import subprocess
import sys
import tempfile

import program_wine_test as program_test  # noqa: E402  (reads the same arguments)
from background import Background  # noqa: E402
from notification_area import start_panel  # noqa: E402
from wine_program import WINE  # noqa: E402
from x11_check import poll, screenshot, window_geometry, xdotool  # noqa: E402

SHOTS = program_test.SHOTS
FLOAT_SKIN = (135, 35)
# The same folder text at both DPIs (each prefix has a download folder of its own).
FOLDER = 'C:\\Games\\Sky\\'


def set_dpi(program, dpi):
    """The prefix's screen DPI, as the display settings write it."""
    subprocess.run([WINE, 'reg', 'add', r'HKCU\Control Panel\Desktop', '/v', 'LogPixels', '/t', 'REG_DWORD',
                    '/d', str(dpi), '/f'], env=program.prefix.env, check=True, capture_output=True, timeout=120)
    program.prefix.wait()
    program.scale = dpi // 96


def page_size(program):
    return (int(program.setting('downloadersize', 'width')), int(program.setting('downloadersize', 'height')))


def first_page(program):
    """The first page as the screen shows it once it has stopped changing,
    the pointer away from every button."""
    program.start(folder=FOLDER)
    xdotool('mousemove', '0', '1000')
    x, y, w, h = window_geometry(program.wid)
    width, height = page_size(program)
    assert (w, h) == (width * program.scale, height * program.scale), (w, h)
    shots = []

    def settled():
        shots.append(screenshot(x, y, w, h))
        return None if len(shots) > 1 and shots[-1] == shots[-2] else 'still drawing'
    poll('the first page drawn', settled)
    return shots[-1]


def doubled(rows):
    return [[pixel for pixel in row for _ in (0, 1)] for row in rows for _ in (0, 1)]


def differences(got, want):
    if (len(got[0]), len(got)) != (len(want[0]), len(want)):
        return 'the screen shows %dx%d, want %dx%d' % (len(got[0]), len(got), len(want[0]), len(want))
    wrong = [(x, y) for y, row in enumerate(want) for x, pixel in enumerate(row) if got[y][x] != pixel]
    return None if not wrong else '%d pixels differ, the first at %s' % (len(wrong), wrong[0])


def run(tmp, background, dpi, check):
    program = program_test.Program(os.path.join(tmp, str(dpi)), background)
    try:
        set_dpi(program, dpi)
        return check(program)
    finally:
        program.close()


def at_96(program):
    shown = first_page(program)
    program.save(program.wid, 'windows-program-first-page.png')
    return shown


def at_192(reference):
    def check(program):
        shown = first_page(program)
        assert differences(shown, doubled(reference)) is None, differences(shown, doubled(reference))
        program.save(program.wid, 'windows-192dpi-first-page.png')
        print('ok: the first page is the 96-DPI one doubled', flush=True)
        program.press('nextPos')
        program.wait_status(4)
        poll('the percentage in the title', lambda: program_test.download_page_title(program))
        program.save(program.wid, 'windows-192dpi-download-page.png')
        print('ok: Next pressed at its doubled place', flush=True)
        float_window = program_test.minimise(program)
        _, _, w, h = window_geometry(float_window)
        assert (w, h) == (FLOAT_SKIN[0] * 2, FLOAT_SKIN[1] * 2), (w, h)
        program.save(float_window, 'windows-192dpi-floating-window.png')
        print('ok: the floating window doubled', flush=True)
    return check


def main():
    background = Background()
    with tempfile.TemporaryDirectory() as tmp:
        try:
            start_panel(background)
            reference = run(tmp, background, 96, at_96)
            run(tmp, background, 192, at_192(reference))
        finally:
            background.stop()
    return 0


if __name__ == '__main__':
    sys.exit(main())
