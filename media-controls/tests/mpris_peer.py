#!/usr/bin/env python3
"""A desktop client of the player's MPRIS object on the session bus that
DBUS_SESSION_BUS_ADDRESS names.

  listen [NAME]               one JSON line per PropertiesChanged of the player
                              interface, and {"name_lost": NAME} when NAME
                              leaves the bus, after a line "ready"; runs
                              until killed
  call NAME METHOD [ARG...]   calls a player method: "ok" or "error <name>"
  get NAME INTERFACE PROPERTY "<signature>\t<JSON>"
  metadata NAME               "<key>\t<signature>\t<JSON>" per entry, sorted
  spam NAME                   calls Play until the player has gone, then
                              prints its counts (see below)
"""
import json
import sys

import dbus

PATH = "/org/mpris/MediaPlayer2"
PLAYER = "org.mpris.MediaPlayer2.Player"


def signature(value):
    if isinstance(value, dbus.Boolean):
        return "b"
    if isinstance(value, dbus.ObjectPath):
        return "o"
    if isinstance(value, dbus.String):
        return "s"
    if isinstance(value, dbus.Int32):
        return "i"
    if isinstance(value, dbus.Int64):
        return "x"
    if isinstance(value, dbus.UInt32):
        return "u"
    if isinstance(value, dbus.UInt64):
        return "t"
    if isinstance(value, dbus.Double):
        return "d"
    if isinstance(value, dbus.Dictionary):
        return "a{%s}" % value.signature
    if isinstance(value, dbus.Array):
        return "a" + (value.signature or "")
    return "?"


def plain(value):
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, dict):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, list):
        return [plain(v) for v in value]
    if isinstance(value, (int, float)):
        return value
    return str(value)


def dumps(value):
    return json.dumps(plain(value), ensure_ascii=False, sort_keys=True)


def listen(watched):
    from dbus.mainloop.glib import DBusGMainLoop
    from gi.repository import GLib

    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()

    def changed(interface, values, invalidated):
        if interface != PLAYER:
            return
        print(json.dumps({"changed": plain(values), "invalidated": plain(invalidated)},
                         ensure_ascii=False, sort_keys=True), flush=True)

    def owner_changed(name, old, new):
        if name == watched and not new:
            print(json.dumps({"name_lost": str(name)}), flush=True)

    bus.add_signal_receiver(changed, signal_name="PropertiesChanged",
                            dbus_interface="org.freedesktop.DBus.Properties", path=PATH)
    if watched:
        bus.add_signal_receiver(owner_changed, signal_name="NameOwnerChanged",
                                dbus_interface="org.freedesktop.DBus", arg0=watched)
    # A round trip through the bus: the match rule is in place after it.
    bus.get_unique_name()
    bus.call_blocking("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "GetId", "", [])
    print("ready", flush=True)
    GLib.MainLoop().run()


def call(name, method, args):
    bus = dbus.SessionBus()
    typed = {
        "Seek": lambda a: [dbus.Int64(int(a[0]))],
        "SetPosition": lambda a: [dbus.ObjectPath(a[0]), dbus.Int64(int(a[1]))],
        "OpenUri": lambda a: [dbus.String(a[0])],
    }.get(method, lambda a: [])(args)
    try:
        player = dbus.Interface(bus.get_object(name, PATH, introspect=False), PLAYER)
        getattr(player, method)(*typed, timeout=10)
        print("ok")
    except dbus.exceptions.DBusException as e:
        print("error " + e.get_dbus_name())


def get(name, interface, prop):
    bus = dbus.SessionBus()
    props = dbus.Interface(bus.get_object(name, PATH, introspect=False), "org.freedesktop.DBus.Properties")
    value = props.Get(interface, prop)
    print(signature(value) + "\t" + dumps(value))


def metadata(name):
    bus = dbus.SessionBus()
    props = dbus.Interface(bus.get_object(name, PATH, introspect=False), "org.freedesktop.DBus.Properties")
    for key, value in sorted(props.Get(PLAYER, "Metadata").items()):
        print(str(key) + "\t" + signature(value) + "\t" + dumps(value))


def spam(name):
    """Prints "started" after the first answered call, and at the end
    "ok N", "errors N", "ok_after_error N" and "error <name>" per kind seen.
    It stops 200 calls after the first error."""
    bus = dbus.SessionBus()
    ok = errors = ok_after_error = 0
    names = set()
    while errors < 200:
        try:
            bus.call_blocking(name, PATH, PLAYER, "Play", "", [], timeout=10)
            ok += 1
            if errors:
                ok_after_error += 1
            if ok == 1:
                print("started", flush=True)
        except dbus.exceptions.DBusException as e:
            errors += 1
            names.add(e.get_dbus_name())
    print("ok %d" % ok)
    print("errors %d" % errors)
    print("ok_after_error %d" % ok_after_error)
    for n in sorted(names):
        print("error " + n)


def main(argv):
    command = argv[1]
    if command == "listen":
        listen(argv[2] if len(argv) > 2 else None)
    elif command == "call":
        call(argv[2], argv[3], argv[4:])
    elif command == "get":
        get(argv[2], argv[3], argv[4])
    elif command == "metadata":
        metadata(argv[2])
    elif command == "spam":
        spam(argv[2])
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main(sys.argv)
