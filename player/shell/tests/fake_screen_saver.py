#!/usr/bin/python3
# A stand-in for the desktop's screen saver on the session bus: it answers
# org.freedesktop.ScreenSaver's Inhibit and UnInhibit and writes one line per
# call to the file named by its argument ("ready" once the name is owned).
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.ScreenSaver"


class ScreenSaver(dbus.service.Object):
    def __init__(self, bus, log):
        super().__init__(bus, "/org/freedesktop/ScreenSaver")
        self.log = log
        self.next_cookie = 41

    def say(self, line):
        self.log.write(line + "\n")
        self.log.flush()

    @dbus.service.method(NAME, in_signature="ss", out_signature="u")
    def Inhibit(self, application, reason):
        self.next_cookie += 1
        self.say("inhibit %s|%s %d" % (application, reason, self.next_cookie))
        return dbus.UInt32(self.next_cookie)

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def UnInhibit(self, cookie):
        self.say("uninhibit %d" % cookie)


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    log = open(sys.argv[1], "w")
    name = dbus.service.BusName(NAME, bus)
    saver = ScreenSaver(bus, log)
    saver.say("ready")
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
