#!/usr/bin/python3
"""A desktop's settings manager for the journeys, as a desktop session runs
one: owns the X screen's settings selection (XSETTINGS) and serves the
theme name. Each line on standard input names a new theme, as the desktop's
appearance settings change it; the line "ready" goes to standard output
once the selection is owned and after each change is served. Ends at the
end of its input."""
import ctypes
import struct
import sys

c_ulong, c_long, c_int, c_uint, c_void_p, c_char_p = (ctypes.c_ulong, ctypes.c_long, ctypes.c_int, ctypes.c_uint,
                                                      ctypes.c_void_p, ctypes.c_char_p)
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = c_void_p
x.XOpenDisplay.argtypes = [c_char_p]
x.XDefaultRootWindow.restype = c_ulong
x.XDefaultRootWindow.argtypes = [c_void_p]
x.XInternAtom.restype = c_ulong
x.XInternAtom.argtypes = [c_void_p, c_char_p, c_int]
x.XCreateSimpleWindow.restype = c_ulong
x.XCreateSimpleWindow.argtypes = [c_void_p, c_ulong, c_int, c_int, c_uint, c_uint, c_uint, c_ulong, c_ulong]
x.XSetSelectionOwner.argtypes = [c_void_p, c_ulong, c_ulong, c_ulong]
x.XGetSelectionOwner.restype = c_ulong
x.XGetSelectionOwner.argtypes = [c_void_p, c_ulong]
x.XChangeProperty.argtypes = [c_void_p, c_ulong, c_ulong, c_ulong, c_int, c_int, c_char_p, c_int]
x.XSendEvent.argtypes = [c_void_p, c_ulong, c_int, c_long, c_void_p]
x.XSync.argtypes = [c_void_p, c_int]


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", c_int), ("serial", c_ulong), ("send_event", c_int), ("display", c_void_p),
                ("window", c_ulong), ("message_type", c_ulong), ("format", c_int), ("data", c_long * 5)]


class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", c_long * 24)]


def padded(b):
    return b + b"\0" * (-len(b) % 4)


def settings(serial, theme):
    """The _XSETTINGS_SETTINGS property: least significant byte first, one
    string setting."""
    name, value = b"Net/ThemeName", theme.encode()
    one = struct.pack("<BxH", 1, len(name)) + padded(name) + struct.pack("<II", serial, len(value)) + padded(value)
    return struct.pack("<B3xII", 0, serial, 1) + one


def main():
    d = x.XOpenDisplay(None)
    if not d:
        sys.exit("no display")
    root = x.XDefaultRootWindow(d)
    selection = x.XInternAtom(d, b"_XSETTINGS_S0", 0)
    prop = x.XInternAtom(d, b"_XSETTINGS_SETTINGS", 0)
    owner = x.XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0)
    serial = 0

    def serve(theme):
        data = settings(serial, theme)
        x.XChangeProperty(d, owner, prop, prop, 8, 0, data, len(data))
        x.XSync(d, 0)

    serve(sys.argv[1] if len(sys.argv) > 1 else "Adwaita")
    x.XSetSelectionOwner(d, selection, owner, 0)
    if x.XGetSelectionOwner(d, selection) != owner:
        sys.exit("another settings manager runs")
    e = Event()
    e.xclient.type = 33  # ClientMessage
    e.xclient.window = root
    e.xclient.message_type = x.XInternAtom(d, b"MANAGER", 0)
    e.xclient.format = 32
    e.xclient.data[1] = selection
    e.xclient.data[2] = owner
    x.XSendEvent(d, root, 0, 1 << 17, ctypes.byref(e))  # StructureNotifyMask
    x.XSync(d, 0)
    print("ready", flush=True)
    for line in sys.stdin:
        serial += 1
        serve(line.strip())
        print("ready", flush=True)


if __name__ == "__main__":
    main()
