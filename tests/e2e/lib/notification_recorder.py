#!/usr/bin/env python3
"""A desktop notification service for tests: owns org.freedesktop.Notifications
on the session bus and writes every notification it is sent to a file, one
JSON object a line (app, summary, body, icon, timeout).

usage: notification_recorder.py OUTPUT READY_FILE
READY_FILE is written once the name is owned. Ends on SIGTERM."""
import json
import signal
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = 'org.freedesktop.Notifications'
PATH = '/org/freedesktop/Notifications'


class Recorder(dbus.service.Object):
    def __init__(self, bus, output):
        super().__init__(bus, PATH)
        self.output = output
        self.last_id = 0

    @dbus.service.method(NAME, in_signature='susssasa{sv}i', out_signature='u')
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        self.last_id += 1
        with open(self.output, 'a') as f:
            f.write(json.dumps({'app': str(app), 'summary': str(summary), 'body': str(body), 'icon': str(icon),
                                'timeout': int(timeout)}) + '\n')
        return self.last_id

    @dbus.service.method(NAME, in_signature='', out_signature='as')
    def GetCapabilities(self):
        return ['body']

    @dbus.service.method(NAME, in_signature='', out_signature='ssss')
    def GetServerInformation(self):
        return ('recorder', 'tests', '1.0', '1.2')

    @dbus.service.method(NAME, in_signature='u', out_signature='')
    def CloseNotification(self, _id):
        pass


def main():
    output, ready = sys.argv[1], sys.argv[2]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(NAME, bus)
    recorder = Recorder(bus, output)
    loop = GLib.MainLoop()
    signal.signal(signal.SIGTERM, lambda *_: loop.quit())
    with open(ready, 'w') as f:
        f.write('ready\n')
    loop.run()
    del name, recorder
    return 0


if __name__ == '__main__':
    sys.exit(main())
