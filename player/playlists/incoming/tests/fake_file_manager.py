#!/usr/bin/python3
# A stand-in for the desktop's file manager on a private session bus: owns
# org.freedesktop.FileManager1, writes each ShowItems call as one line (the
# URIs separated by spaces) to the file named by its first argument, and
# prints "ready" once the name is owned.
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

RECORD = sys.argv[1]


class FileManager(dbus.service.Object):
    @dbus.service.method("org.freedesktop.FileManager1", in_signature="ass", out_signature="")
    def ShowItems(self, uris, startup_id):
        with open(RECORD, "a", encoding="utf-8") as out:
            out.write(" ".join(str(u) for u in uris) + "\n")


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
name = dbus.service.BusName("org.freedesktop.FileManager1", bus, do_not_queue=True)
FileManager(bus, "/org/freedesktop/FileManager1")
print("ready", flush=True)
GLib.MainLoop().run()
