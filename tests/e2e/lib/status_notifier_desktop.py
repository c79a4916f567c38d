#!/usr/bin/env python3
"""A desktop's side of the notification area for tests, on the session bus:
a StatusNotifierWatcher (the service StatusNotifierItem icons register
with) and, with --silent-notifications, a notification service that takes
every call and never answers.

usage: status_notifier_desktop.py LOG READY_FILE [--silent-notifications]
LOG gets one JSON object a line: {"registered": [bus name, object path]} for
each item, {"notify": summary} for each notification. READY_FILE is written
once the names are owned. Ends on SIGTERM."""
import json
import signal
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

WATCHER = 'org.kde.StatusNotifierWatcher'
NOTIFICATIONS = 'org.freedesktop.Notifications'
PROPERTIES = 'org.freedesktop.DBus.Properties'


def log(path, record):
    with open(path, 'a') as f:
        f.write(json.dumps(record) + '\n')


class Watcher(dbus.service.Object):
    def __init__(self, bus, output):
        super().__init__(bus, '/StatusNotifierWatcher')
        self.output = output
        self.items = []

    @dbus.service.method(WATCHER, in_signature='s', out_signature='', sender_keyword='sender')
    def RegisterStatusNotifierItem(self, service, sender=None):
        # Items pass either their object path (the bus name is the caller's)
        # or a bus name (the path is the protocol's default).
        item = [str(sender), str(service)] if service.startswith('/') else [str(service), '/StatusNotifierItem']
        self.items.append(item)
        log(self.output, {'registered': item})
        self.StatusNotifierItemRegistered('%s%s' % tuple(item))

    @dbus.service.method(WATCHER, in_signature='s', out_signature='')
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature='s')
    def StatusNotifierItemRegistered(self, item):
        pass

    @dbus.service.signal(WATCHER, signature='s')
    def StatusNotifierItemUnregistered(self, item):
        pass

    @dbus.service.signal(WATCHER, signature='')
    def StatusNotifierHostRegistered(self):
        pass

    def properties(self):
        return {'RegisteredStatusNotifierItems': dbus.Array(['%s%s' % tuple(i) for i in self.items], signature='s'),
                'IsStatusNotifierHostRegistered': dbus.Boolean(True),
                'ProtocolVersion': dbus.Int32(0)}

    @dbus.service.method(PROPERTIES, in_signature='ss', out_signature='v')
    def Get(self, interface, name):
        return self.properties()[str(name)]

    @dbus.service.method(PROPERTIES, in_signature='s', out_signature='a{sv}')
    def GetAll(self, interface):
        return self.properties()


class SilentNotifications(dbus.service.Object):
    """Takes every call and keeps it unanswered, like a hung notification daemon."""

    def __init__(self, bus, output):
        super().__init__(bus, '/org/freedesktop/Notifications')
        self.output = output
        self.pending = []

    @dbus.service.method(NOTIFICATIONS, in_signature='susssasa{sv}i', out_signature='u',
                         async_callbacks=('reply', 'error'))
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout, reply, error):
        log(self.output, {'notify': str(summary)})
        self.pending.append(reply)

    @dbus.service.method(NOTIFICATIONS, in_signature='', out_signature='as', async_callbacks=('reply', 'error'))
    def GetCapabilities(self, reply, error):
        self.pending.append(reply)

    @dbus.service.method(NOTIFICATIONS, in_signature='', out_signature='ssss', async_callbacks=('reply', 'error'))
    def GetServerInformation(self, reply, error):
        self.pending.append(reply)


def main():
    output, ready = sys.argv[1], sys.argv[2]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    names = [dbus.service.BusName(WATCHER, bus)]
    services = [Watcher(bus, output)]
    if '--silent-notifications' in sys.argv[3:]:
        names.append(dbus.service.BusName(NOTIFICATIONS, bus))
        services.append(SilentNotifications(bus, output))
    loop = GLib.MainLoop()
    signal.signal(signal.SIGTERM, lambda *_: loop.quit())
    with open(ready, 'w') as f:
        f.write('ready\n')
    loop.run()
    del names, services
    return 0


if __name__ == '__main__':
    sys.exit(main())
