#!/usr/bin/python3
# A stand-in for the desktop's screen saver, run under dbus-run-session so
# that it owns org.freedesktop.ScreenSaver on a session bus of its own. It
# writes "ready <pid> <bus address>" to the file named by its first argument
# once the name is owned, then one line per call. With "fail" as its second
# argument every Inhibit is answered with an error (and still written down).
import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.ScreenSaver"


class ScreenSaver(dbus.service.Object):
    def __init__(self, bus, log, fail):
        super().__init__(bus, "/org/freedesktop/ScreenSaver")
        self.log = log
        self.fail = fail
        self.next_cookie = 70

    def say(self, line):
        self.log.write(line + "\n")
        self.log.flush()

    @dbus.service.method(NAME, in_signature="ss", out_signature="u")
    def Inhibit(self, application, reason):
        if self.fail:
            self.say("inhibit %s|%s refused" % (application, reason))
            raise dbus.exceptions.DBusException("no inhibit today", name="org.freedesktop.DBus.Error.AccessDenied")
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
    fail = len(sys.argv) > 2 and sys.argv[2] == "fail"
    name = dbus.service.BusName(NAME, bus)
    saver = ScreenSaver(bus, log, fail)
    saver.say("ready %d %s" % (os.getpid(), os.environ["DBUS_SESSION_BUS_ADDRESS"]))
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
