#!/usr/bin/env python3
"""A stand-in StatusNotifierItem tray host on the session bus, and a client that reads what the
program put on its tray icon the way a panel does: the tooltip and the dbusmenu layout.

  tray_host.py serve <state file>   claims the watcher name; records the item that registers
  tray_host.py tooltip <state file>  prints the tooltip's title as JSON
  tray_host.py layout <state file>   prints the menu as JSON: revision and items in order
  tray_host.py event <state file> <item id> <event>   sends a menu event ("clicked", "closed")
  tray_host.py about-to-show <state file>             tells the menu the host is about to show it
"""
import json
import sys

import dbus

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
PROPS = "org.freedesktop.DBus.Properties"

# Qt reads the watcher's properties through its introspection, so they are declared here.
WATCHER_XML = """<!DOCTYPE node PUBLIC "-//freedesktop//DTD D-BUS Object Introspection 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd">
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <method name="GetAll"><arg type="s" direction="in"/><arg type="a{sv}" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.DBus.Introspectable">
    <method name="Introspect"><arg type="s" direction="out"/></method>
  </interface>
</node>
"""


def serve(state):
    import dbus.service
    from dbus.mainloop.glib import DBusGMainLoop
    from gi.repository import GLib

    class Watcher(dbus.service.Object):
        def __init__(self, bus):
            super().__init__(bus, "/StatusNotifierWatcher")
            self.items = []

        @dbus.service.method("org.freedesktop.DBus.Introspectable", out_signature="s")
        def Introspect(self):
            return WATCHER_XML

        @dbus.service.method(WATCHER, in_signature="s", sender_keyword="sender")
        def RegisterStatusNotifierItem(self, service, sender=None):
            # An item names either its bus name (object at the usual path) or its object path.
            if service.startswith("/"):
                bus_name, path = sender, service
            else:
                bus_name, path = service, "/StatusNotifierItem"
            self.items.append(bus_name + path)
            with open(state, "w", encoding="utf-8") as f:
                json.dump({"bus": str(bus_name), "path": str(path)}, f)
            self.StatusNotifierItemRegistered(bus_name + path)

        @dbus.service.method(WATCHER, in_signature="s")
        def RegisterStatusNotifierHost(self, service):
            pass

        @dbus.service.signal(WATCHER, signature="s")
        def StatusNotifierItemRegistered(self, item):
            pass

        def props(self):
            return {
                "RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
                "IsStatusNotifierHostRegistered": dbus.Boolean(True),
                "ProtocolVersion": dbus.Int32(0),
            }

        @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
        def Get(self, interface, name):
            return self.props()[name]

        @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
        def GetAll(self, interface):
            return self.props()

    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    watcher = Watcher(bus)
    name = dbus.service.BusName(WATCHER, bus)
    open(state + ".ready", "w").close()
    GLib.MainLoop().run()


def item(state):
    with open(state, encoding="utf-8") as f:
        s = json.load(f)
    bus = dbus.SessionBus()
    return bus, s["bus"], bus.get_object(s["bus"], s["path"])


def menu(state):
    bus, name, obj = item(state)
    path = obj.Get(ITEM, "Menu", dbus_interface=PROPS)
    return bus.get_object(name, path)


def layout(state):
    revision, (root_id, root_props, children) = menu(state).GetLayout(
        0, -1, ["type", "label", "enabled", "visible"], dbus_interface=MENU)
    items = []
    for child in children:
        cid, props, _ = child
        if props.get("type") == "separator":
            items.append({"id": int(cid), "separator": True})
        else:
            items.append({"id": int(cid), "label": str(props.get("label", "")),
                          "enabled": bool(props.get("enabled", True))})
    return {"revision": int(revision), "items": items}


def main():
    cmd, state = sys.argv[1], sys.argv[2]
    if cmd == "serve":
        return serve(state)
    if cmd == "tooltip":
        _, _, obj = item(state)
        icon, image, title, text = obj.Get(ITEM, "ToolTip", dbus_interface=PROPS)
        print(json.dumps({"title": str(title), "text": str(text)}, ensure_ascii=False))
    elif cmd == "layout":
        print(json.dumps(layout(state), ensure_ascii=False))
    elif cmd == "event":
        menu(state).Event(int(sys.argv[3]), sys.argv[4], dbus.Int32(0, variant_level=1), dbus.UInt32(0),
                          dbus_interface=MENU)
    elif cmd == "about-to-show":
        menu(state).AboutToShow(0, dbus_interface=MENU)
    else:
        sys.exit("unknown command " + cmd)


main()
