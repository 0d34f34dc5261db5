#!/usr/bin/python3
# A stand-in for the desktop portal's file chooser on a private session bus.
#
# It owns org.freedesktop.portal.Desktop and answers FileChooser.OpenFile and
# SaveFile (and the interface's version, 3) as the real portal does: the call returns the request object
# /org/freedesktop/portal/desktop/request/SENDER/TOKEN, and the choice follows
# as that object's Response signal, sent to the caller alone. Nothing is shown; each call takes the next
# answer of the script file, a JSON list whose entries are either
#   {"response": 0, "uris": ["file:///..."]}   (0 confirmed, 1 cancelled, 2 other)
# or {"hold": true}, which leaves the dialog open until the caller closes it.
# An answer with "spoof": ["uri", ...] first has another connection of the
# bus send a confirming Response with those URIs to the request's path, then
# gives its own answer a moment later.
#
# Everything seen is written to the log file, one record per line:
#   ready
#   call METHOD / parent TEXT / title TEXT / option KEY JSON ... / end
#   spoofed PATH             (the other connection's Response went out)
#   close PATH               (Request.Close)
#   vanished UNIQUE-NAME     (a caller left the bus)
# Option values are JSON: booleans, strings, byte arrays as lists of numbers,
# structs and arrays as lists. The handle token is logged like the rest.
#
# Usage: fake_portal.py LOG SCRIPT, with DBUS_SESSION_BUS_ADDRESS naming the bus.
import json
import os
import sys

import dbus
import dbus.bus
import dbus.lowlevel
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

REQUEST_PREFIX = "/org/freedesktop/portal/desktop/request/"


def plain(value):
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Byte, dbus.UInt32, dbus.Int32, dbus.UInt64, dbus.Int64)):
        return int(value)
    if isinstance(value, dbus.String) or isinstance(value, dbus.ObjectPath):
        return str(value)
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, dbus.Dictionary):
        return {str(k): plain(v) for k, v in value.items()}
    return value


def results(uris):
    return dbus.Dictionary({"uris": dbus.Array(uris, signature="s")}, signature="sv")


def response(path, caller, code, uris):
    """A request's Response signal, sent to the caller alone, as the portal
    sends it."""
    message = dbus.lowlevel.SignalMessage(path, "org.freedesktop.portal.Request", "Response")
    message.set_destination(caller)
    message.append(dbus.UInt32(code), results(uris), signature="ua{sv}")
    return message


class Log:
    def __init__(self, path):
        self.file = open(path, "a", buffering=1)

    def write(self, *lines):
        for line in lines:
            self.file.write(line + "\n")
        self.file.flush()


class Request(dbus.service.Object):
    def __init__(self, bus, path, log):
        super().__init__(bus, path)
        self.path = path
        self.log = log

    @dbus.service.method("org.freedesktop.portal.Request", in_signature="", out_signature="")
    def Close(self):
        self.log.write("close " + self.path)
        self.remove_from_connection()


class FileChooser(dbus.service.Object):
    def __init__(self, bus, log, answers):
        super().__init__(bus, "/org/freedesktop/portal/desktop")
        self.bus = bus
        self.log = log
        self.answers = answers
        self.callers = set()
        self.others = []
        bus.add_signal_receiver(self.owner_changed, signal_name="NameOwnerChanged",
                                dbus_interface="org.freedesktop.DBus")

    def owner_changed(self, name, old, new):
        if name in self.callers and not new:
            self.callers.discard(name)
            self.log.write("vanished " + name)

    def answer(self, method, parent, title, options, sender):
        self.callers.add(sender)
        lines = ["call " + method, "parent " + parent, "title " + title]
        for key in sorted(options):
            lines.append("option %s %s" % (key, json.dumps(plain(options[key]), separators=(",", ":"))))
        lines.append("end")
        self.log.write(*lines)
        token = str(options.get("handle_token", "t"))
        path = REQUEST_PREFIX + sender[1:].replace(".", "_") + "/" + token
        request = Request(self.bus, path, self.log)
        script = self.answers.pop(0) if self.answers else {"hold": True}
        if not script.get("hold"):
            def respond():
                self.bus.send_message(response(path, sender, script["response"], script.get("uris", [])))
                request.remove_from_connection()
                return False
            if "spoof" in script:
                self.spoof(path, sender, script["spoof"])
                GLib.timeout_add(300, respond)
            else:
                GLib.idle_add(respond)
        return dbus.ObjectPath(path)

    def spoof(self, path, sender, uris):
        other = dbus.bus.BusConnection(os.environ["DBUS_SESSION_BUS_ADDRESS"])
        other.send_message(response(path, sender, 0, uris))
        other.flush()
        self.log.write("spoofed " + path)
        self.others.append(other)

    # The interface's version, which callers read before asking for folders.
    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        if interface != "org.freedesktop.portal.FileChooser":
            return dbus.Dictionary({}, signature="sv")
        return dbus.Dictionary({"version": dbus.UInt32(3)}, signature="sv")

    @dbus.service.method("org.freedesktop.portal.FileChooser", in_signature="ssa{sv}", out_signature="o",
                         sender_keyword="sender")
    def OpenFile(self, parent, title, options, sender=None):
        return self.answer("OpenFile", parent, title, options, sender)

    @dbus.service.method("org.freedesktop.portal.FileChooser", in_signature="ssa{sv}", out_signature="o",
                         sender_keyword="sender")
    def SaveFile(self, parent, title, options, sender=None):
        return self.answer("SaveFile", parent, title, options, sender)


def main():
    log = Log(sys.argv[1])
    with open(sys.argv[2]) as f:
        answers = json.load(f)
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    chooser = FileChooser(bus, log, answers)
    name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus)
    log.write("ready")
    GLib.MainLoop().run()
    del chooser, name


main()
