#!/usr/bin/env python3
"""The real program's notification-area icon on a desktop that speaks
StatusNotifierItem: a watcher of the test's own on the session bus, and a
notification service that takes the balloon and never answers.

usage: tray_test.py KVDL BUILD_DIR   (run inside dbus-run-session)

- minimising hides the main window and shows the floating window although
  the balloon's call stays unanswered (the window never waits for it);
- the icon registers with the watcher, with the name as its title, the
  program's icon and the menu "Close", "Show"; it answers while the balloon
  is still pending;
- the icon's activation restores the main window and hides the floating one;
- the menu's "Close" ends the program with report 7.
"""
import json
import os
import subprocess
import sys
import tempfile

import dbus

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'lib'))
from deployed_program import FLOAT_WINDOW, Run, shown  # noqa: E402
from x11_check import poll  # noqa: E402

KVDL, BUILD = sys.argv[1:3]
DESKTOP = os.path.join(HERE, '..', 'lib', 'status_notifier_desktop.py')
ITEM = 'org.kde.StatusNotifierItem'
MENU = 'com.canonical.dbusmenu'
# Far below the 25 s a synchronous call to a silent service would hold the window.
RESPONSIVE = 12.0


def records(path, key):
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [r[key] for r in map(json.loads, f) if key in r]


def menu_items(bus, name, path):
    """{label: id} of the top level of the item's menu."""
    _, (_, _, children) = dbus.Interface(bus.get_object(name, path), MENU).GetLayout(0, -1, dbus.Array([], 's'))
    return {str(props.get('label', '')): int(item_id) for item_id, props, _ in children}


def check_tray(run, log):
    bus = dbus.SessionBus()
    pid = run.start()
    name = run.setting('applicationName', 'name')

    run.press('miniPos', 5, 5)
    poll('the floating window', lambda: None if shown(FLOAT_WINDOW) else 'not shown', RESPONSIVE)
    poll('the main window hides', lambda: None if not shown(run.window) else 'still shown', RESPONSIVE)
    poll('the balloon was sent', lambda: None if records(log, 'notify') else 'not yet')
    assert records(log, 'notify') == ['Downloader is still running'], records(log, 'notify')

    poll('the icon registers', lambda: None if records(log, 'registered') else 'not registered')
    owner, path = records(log, 'registered')[0]
    item = bus.get_object(owner, path)
    # A round trip through the program's main loop while the balloon is unanswered.
    props = dbus.Interface(item, 'org.freedesktop.DBus.Properties').GetAll(ITEM, timeout=RESPONSIVE)
    assert props['Title'] == name, props['Title']
    assert props['Status'] == 'Active', props['Status']
    assert props['IconName'] == 'kvdl', props['IconName']
    theme = str(props.get('IconThemePath', ''))
    assert theme and os.path.isfile(os.path.join(theme, 'kvdl.png')), theme
    items = menu_items(bus, owner, str(props['Menu']))
    assert list(items) == ['Close', 'Show'], items

    dbus.Interface(item, ITEM).SecondaryActivate(0, 0)
    poll('the main window is back', lambda: None if shown(run.window) else 'still hidden')
    poll('the floating window hides', lambda: None if not shown(FLOAT_WINDOW) else 'still shown')

    run.press('miniPos', 5, 5)
    poll('the floating window again', lambda: None if shown(FLOAT_WINDOW) else 'not shown')
    dbus.Interface(bus.get_object(owner, str(props['Menu'])), MENU).Event(
        items['Close'], 'clicked', dbus.Int32(0, variant_level=1), dbus.UInt32(0))
    run.wait_end(pid)
    run.wait_status(7)
    assert run.statuses()[-1] == 7, run.statuses()


def main():
    with tempfile.TemporaryDirectory() as tmp:
        log, ready = os.path.join(tmp, 'desktop'), os.path.join(tmp, 'desktop-ready')
        desktop = run = None
        try:
            # Debian's python3 carries the D-Bus and GLib bindings (python3-dbus, python3-gi).
            desktop = subprocess.Popen(['/usr/bin/python3', DESKTOP, log, ready, '--silent-notifications'])
            poll('the watcher', lambda: None if os.path.exists(ready) else 'not ready')
            run = Run(KVDL, BUILD, tmp, content_name='tray')
            check_tray(run, log)
        finally:
            if run is not None:
                run.close()
            if desktop is not None:
                desktop.terminate()
                desktop.wait(timeout=10)
    print('tray: StatusNotifierItem registers, answers beside a silent notification service, restores, closes')
    return 0


if __name__ == '__main__':
    sys.exit(main())
