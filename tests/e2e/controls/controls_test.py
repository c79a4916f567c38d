#!/usr/bin/env python3
"""The real program's controls on the current X display, with a notification
area (trayer) and a recording notification service on the session bus.

usage: controls_test.py KVDL BUILD_DIR   (run inside dbus-run-session)

- Browse opens the folder chooser; Escape closes it and the program goes on;
- minimise hides the main window and shows the floating window at
  (0.7 x screen width, 0.15 x screen height); the balloon arrives once;
- the icon embeds in the notification area; a double-click on it restores
  the main window and hides the floating window; a second minimise shows
  no second balloon;
- the icon's right-click menu "Close" ends the program with report 7.
"""
import json
import os
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'lib'))
from background import Background  # noqa: E402
from deployed_program import CHOOSER, FLOAT_WINDOW, Run, running, shown  # noqa: E402
from notification_area import in_panel, start_panel, tray_icon  # noqa: E402
from x11_check import poll, window_geometry, xdotool  # noqa: E402

KVDL, BUILD = sys.argv[1:3]
RECORDER = os.path.join(HERE, '..', 'lib', 'notification_recorder.py')


def notifications(path):
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [json.loads(line) for line in f]


def main_window_shown(run):
    """The shown main window, if any: the icon's tip is the game's name too,
    so the icon in the panel does not count."""
    return [wid for wid in shown(run.window) if not in_panel(wid)]


def check_controls(run, record):
    pid = run.start()

    run.press('browsePos')
    poll('the folder chooser', lambda: None if shown(CHOOSER) else 'not shown')
    time.sleep(0.5)
    xdotool('windowfocus', '--sync', shown(CHOOSER)[0])
    xdotool('key', 'Escape')
    poll('the folder chooser closes', lambda: None if not shown(CHOOSER) else 'still shown')
    assert running(pid), 'the program ended after the folder chooser'

    run.press('miniPos', 5, 5)
    poll('the floating window', lambda: None if shown(FLOAT_WINDOW) else 'not shown')
    poll('the main window hides', lambda: None if not main_window_shown(run) else 'still shown')
    float_window = shown(FLOAT_WINDOW)[0]
    screen_w, screen_h = (int(v) for v in xdotool('getdisplaygeometry').split())
    x, y, w, h = window_geometry(float_window)
    assert (x, y, w, h) == (int(0.7 * screen_w), int(0.15 * screen_h), 135, 35), (x, y, w, h)

    poll('one balloon', lambda: None if notifications(record) else 'none yet')
    balloon = notifications(record)
    assert len(balloon) == 1, balloon
    assert balloon[0]['summary'] == 'Downloader is still running', balloon
    assert balloon[0]['body'] == run.setting('applicationName', 'name'), balloon
    assert balloon[0]['timeout'] == 5000, balloon

    name = run.setting('applicationName', 'name')
    icon = []
    poll('the icon in the notification area', lambda: None if icon.append(tray_icon(name)) or icon[-1] else 'not embedded')
    icon = icon[-1]
    xdotool('mousemove', '--window', icon, '4', '4', 'click', '--repeat', '2', '--delay', '80', '1')
    poll('the main window is back', lambda: None if main_window_shown(run) else 'still hidden')
    poll('the floating window hides', lambda: None if not shown(FLOAT_WINDOW) else 'still shown')
    assert tray_icon(name) == icon, 'the icon left the notification area'

    run.press('miniPos', 5, 5)
    poll('the floating window again', lambda: None if shown(FLOAT_WINDOW) else 'not shown')
    time.sleep(1.5)
    assert len(notifications(record)) == 1, notifications(record)

    xdotool('mousemove', '--window', icon, '4', '4', 'click', '3')
    time.sleep(0.5)
    xdotool('key', 'Down')  # "Close", the first item
    xdotool('key', 'Return')
    run.wait_end(pid)
    run.wait_status(7)
    assert run.statuses()[-1] == 7, run.statuses()


def main():
    background = Background()
    with tempfile.TemporaryDirectory() as tmp:
        record, ready = os.path.join(tmp, 'notifications'), os.path.join(tmp, 'recorder-ready')
        run = None
        try:
            # Debian's python3 carries the D-Bus and GLib bindings (python3-dbus, python3-gi).
            background.start(['/usr/bin/python3', RECORDER, record, ready])
            poll('the notification service', lambda: None if os.path.exists(ready) else 'not ready')
            start_panel(background)
            run = Run(KVDL, BUILD, tmp, content_name='controls')
            check_controls(run, record)
        finally:
            if run is not None:
                run.close()
            background.stop()
    print('controls: chooser, minimise, balloon once, tray icon restore and close')
    return 0


if __name__ == '__main__':
    sys.exit(main())
