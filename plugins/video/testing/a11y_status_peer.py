#!/usr/bin/python3
"""The desktop's accessibility status on the session bus that
DBUS_SESSION_BUS_ADDRESS names: owns org.a11y.Bus and answers the
ScreenReaderEnabled property of org.a11y.Status on /org/a11y/bus.

  a11y_status_peer.py true|false

Prints "ready" once the name is held and "get <property>" for every
property read, each line flushed; runs until killed.
"""
import sys

import dbus
import dbus.service
import dbus.mainloop.glib
from gi.repository import GLib

STATUS = "org.a11y.Status"


class Status(dbus.service.Object):
    def __init__(self, bus, enabled):
        super().__init__(bus, "/org/a11y/bus")
        self.enabled = enabled

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        print("get " + name, flush=True)
        if interface != STATUS or name not in ("ScreenReaderEnabled", "IsEnabled"):
            raise dbus.exceptions.DBusException("no such property",
                                                name="org.freedesktop.DBus.Error.UnknownProperty")
        return dbus.Boolean(self.enabled)

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {"ScreenReaderEnabled": dbus.Boolean(self.enabled), "IsEnabled": dbus.Boolean(True)}


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName("org.a11y.Bus", bus)
    status = Status(bus, sys.argv[1] == "true")
    print("ready", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
