#!/usr/bin/env python3
"""A desktop's launcher listening for launcher-entry signals on the session
bus that DBUS_SESSION_BUS_ADDRESS names: prints "ready" once its match rule
is in place, then one JSON line per Update signal,
{"app": URI, "properties": {...}}, until killed."""
import json

import dbus
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib


def plain(value):
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, dbus.Double):
        return float(value)
    if isinstance(value, (dbus.Int32, dbus.Int64, dbus.UInt32, dbus.UInt64)):
        return int(value)
    if isinstance(value, dbus.Dictionary):
        return {str(k): plain(v) for k, v in value.items()}
    return str(value)


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()

    def update(app, properties):
        print(json.dumps({"app": str(app), "properties": plain(properties)}, sort_keys=True), flush=True)

    bus.add_signal_receiver(update, signal_name="Update", dbus_interface="com.canonical.Unity.LauncherEntry")
    # A round trip: the match rule is in place after it.
    bus.call_blocking("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", "", [])
    print("ready", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
