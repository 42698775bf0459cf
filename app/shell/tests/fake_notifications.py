#!/usr/bin/env python3
"""A stand-in org.freedesktop.Notifications service: records every Notify call as one JSON line
in the file named by its first argument."""
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib


class Notifications(dbus.service.Object):
    def __init__(self, bus, log):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.log = log
        self.next_id = 1

    @dbus.service.method("org.freedesktop.Notifications", in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        with open(self.log, "a", encoding="utf-8") as f:
            f.write(json.dumps({"app": str(app), "summary": str(summary), "body": str(body), "icon": str(icon)},
                               ensure_ascii=False) + "\n")
        self.next_id += 1
        return self.next_id - 1


DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
name = dbus.service.BusName("org.freedesktop.Notifications", bus)
service = Notifications(bus, sys.argv[1])
open(sys.argv[1] + ".ready", "w").close()
GLib.MainLoop().run()
