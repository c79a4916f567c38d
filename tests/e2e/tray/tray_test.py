#!/usr/bin/env python3
"""The real program's notification-area icon on a desktop that speaks
StatusNotifierItem: a watcher of the test's own on the session bus, a
notification service that takes the balloon and never answers, and a classic
notification area (trayer) beside them.

usage: tray_test.py KVDL BUILD_DIR   (run inside dbus-run-session)

- minimising hides the main window and shows the floating window although
  the balloon's call stays unanswered (the window never waits for it);
- the icon registers with the watcher, with the name as its title, the
  program's icon and the menu "Close", "Show"; it answers while the balloon
  is still pending;
- the icon's activation restores the main window and hides the floating one;
- no classic icon shows while the watcher runs; when the watcher goes away
  (its panel ends) the classic icon appears, and when it comes back the item
  registers again and the classic icon goes;
- the menu's "Close" of the item registered again ends the program with
  report 7.
"""
import json
import os
import sys
import tempfile

import dbus

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'lib'))
from background import Background  # noqa: E402
from deployed_program import FLOAT_WINDOW, Run, shown  # noqa: E402
from notification_area import start_panel, tray_icon  # noqa: E402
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


class Desktop:
    """The watcher and the silent notification service, in one process as a
    panel holds them: it can end and start again."""

    def __init__(self, background, tmp):
        self.background = background
        self.log, self.ready = os.path.join(tmp, 'desktop'), os.path.join(tmp, 'desktop-ready')
        self.process = None

    def start(self):
        if os.path.exists(self.ready):
            os.remove(self.ready)
        # Debian's python3 carries the D-Bus and GLib bindings (python3-dbus, python3-gi).
        self.process = self.background.start(['/usr/bin/python3', DESKTOP, self.log, self.ready,
                                              '--silent-notifications'])
        poll('the watcher', lambda: None if os.path.exists(self.ready) else 'not ready')

    def stop(self):
        self.background.stop(self.process)
        self.process = None

    def registered(self):
        """[bus name, object path] of each item registration so far, over every start."""
        return records(self.log, 'registered')

    def notified(self):
        return records(self.log, 'notify')


def menu_items(bus, name, path):
    """{label: id} of the top level of the item's menu."""
    _, (_, _, children) = dbus.Interface(bus.get_object(name, path), MENU).GetLayout(0, -1, dbus.Array([], 's'))
    return {str(props.get('label', '')): int(item_id) for item_id, props, _ in children}


def item_properties(bus, registration):
    owner, path = registration
    # A round trip through the program's main loop.
    return dbus.Interface(bus.get_object(owner, path), 'org.freedesktop.DBus.Properties').GetAll(
        ITEM, timeout=RESPONSIVE)


def check_tray(run, desktop):
    bus = dbus.SessionBus()
    pid = run.start()
    name = run.setting('applicationName', 'name')

    run.press('miniPos', 5, 5)
    poll('the floating window', lambda: None if shown(FLOAT_WINDOW) else 'not shown', RESPONSIVE)
    poll('the main window hides', lambda: None if not shown(run.window) else 'still shown', RESPONSIVE)
    poll('the balloon was sent', lambda: None if desktop.notified() else 'not yet')
    assert desktop.notified() == ['Downloader is still running'], desktop.notified()

    poll('the icon registers', lambda: None if desktop.registered() else 'not registered')
    owner, path = desktop.registered()[0]
    item = bus.get_object(owner, path)
    # While the balloon is unanswered.
    props = item_properties(bus, desktop.registered()[0])
    assert props['Title'] == name, props['Title']
    assert props['Status'] == 'Active', props['Status']
    assert props['IconName'] == 'kvdl', props['IconName']
    theme = str(props.get('IconThemePath', ''))
    assert theme and os.path.isfile(os.path.join(theme, 'kvdl.png')), theme
    items = menu_items(bus, owner, str(props['Menu']))
    assert list(items) == ['Close', 'Show'], items
    assert tray_icon(name) is None, 'a classic icon beside the registered item'

    dbus.Interface(item, ITEM).SecondaryActivate(0, 0)
    poll('the main window is back', lambda: None if shown(run.window) else 'still hidden')
    poll('the floating window hides', lambda: None if not shown(FLOAT_WINDOW) else 'still shown')

    run.press('miniPos', 5, 5)
    poll('the floating window again', lambda: None if shown(FLOAT_WINDOW) else 'not shown')

    # The panel that holds the watcher ends, and starts again.
    desktop.stop()
    poll('the classic icon once the watcher is gone', lambda: None if tray_icon(name) else 'not embedded')
    desktop.start()
    poll('the item registers again', lambda: None if len(desktop.registered()) == 2 else desktop.registered())
    poll('the classic icon goes', lambda: None if tray_icon(name) is None else 'still embedded')

    again = desktop.registered()[1]
    props = item_properties(bus, again)
    assert props['Title'] == name, props['Title']
    items = menu_items(bus, again[0], str(props['Menu']))
    # The menu library runs "Close" before it answers the event, so the
    # program may be gone before its answer leaves: no answer is one outcome.
    try:
        dbus.Interface(bus.get_object(again[0], str(props['Menu'])), MENU).Event(
            items['Close'], 'clicked', dbus.Int32(0, variant_level=1), dbus.UInt32(0))
    except dbus.exceptions.DBusException as error:
        if error.get_dbus_name() != 'org.freedesktop.DBus.Error.NoReply':
            raise
    run.wait_end(pid)
    run.wait_status(7)
    assert run.statuses()[-1] == 7, run.statuses()


def main():
    background = Background()
    with tempfile.TemporaryDirectory() as tmp:
        run = None
        try:
            start_panel(background)
            desktop = Desktop(background, tmp)
            desktop.start()
            run = Run(KVDL, BUILD, tmp, content_name='tray')
            check_tray(run, desktop)
        finally:
            if run is not None:
                run.close()
            background.stop()
    print('tray: StatusNotifierItem registers, answers beside a silent notification service, restores, '
          'gives way to the classic icon while the watcher is gone, closes')
    return 0


if __name__ == '__main__':
    sys.exit(main())
