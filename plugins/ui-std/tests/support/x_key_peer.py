#!/usr/bin/env python3
"""Another X client, for the program's global shortcuts on a test's desktop.

Usage (DISPLAY names the server):
  x_key_peer.py wait-manager   waits until a window manager names itself on
                               the root window; prints "manager" (exit 1
                               after 20 s)
  x_key_peer.py try LETTER     tries to take Ctrl+Alt+LETTER on the root
                               window; prints "free" (and lets it go) or
                               "taken" when another client holds it
  x_key_peer.py hold LETTER    takes Ctrl+Alt+LETTER, prints "held" (or
                               "taken"), then keeps it until stdin closes,
                               printing "pressed" for each press it gets
"""
import ctypes
import ctypes.util
import select
import sys
import time

x = ctypes.CDLL(ctypes.util.find_library("X11"))
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XStringToKeysym.restype = ctypes.c_ulong
x.XStringToKeysym.argtypes = [ctypes.c_char_p]
x.XKeysymToKeycode.restype = ctypes.c_ubyte
x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int,
                       ctypes.c_int, ctypes.c_int]
x.XUngrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                 ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
x.XPending.argtypes = [ctypes.c_void_p]
x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
x.XConnectionNumber.argtypes = [ctypes.c_void_p]

CONTROL_MASK, MOD1_MASK, KEY_PRESS = 4, 8, 2
ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
errors = []


def on_error(_display, _event):
    errors.append(1)
    return 0


handler = ERROR_HANDLER(on_error)
x.XSetErrorHandler(handler)
display = x.XOpenDisplay(None)
if not display:
    print("no display", flush=True)
    sys.exit(1)
root = x.XDefaultRootWindow(display)


def manager_runs():
    check = x.XInternAtom(display, b"_NET_SUPPORTING_WM_CHECK", 0)
    kind, fmt, n, after = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
    data = ctypes.c_void_p()
    x.XGetWindowProperty(display, root, check, 0, 1, 0, 33, ctypes.byref(kind), ctypes.byref(fmt),
                         ctypes.byref(n), ctypes.byref(after), ctypes.byref(data))
    return n.value == 1


def take(letter):
    code = x.XKeysymToKeycode(display, x.XStringToKeysym(letter.encode()))
    del errors[:]
    x.XGrabKey(display, code, CONTROL_MASK | MOD1_MASK, root, 1, 1, 1)
    x.XSync(display, 0)
    return code, not errors


what = sys.argv[1]
if what == "wait-manager":
    end = time.time() + 20
    while not manager_runs():
        if time.time() > end:
            sys.exit(1)
        time.sleep(0.05)
    print("manager", flush=True)
elif what == "try":
    code, got = take(sys.argv[2])
    if got:
        x.XUngrabKey(display, code, CONTROL_MASK | MOD1_MASK, root)
        x.XSync(display, 0)
    print("free" if got else "taken", flush=True)
elif what == "hold":
    code, got = take(sys.argv[2])
    print("held" if got else "taken", flush=True)
    event = ctypes.create_string_buffer(192)
    fd = x.XConnectionNumber(display)
    while True:
        ready, _, _ = select.select([sys.stdin, fd], [], [], 1.0)
        while x.XPending(display):
            x.XNextEvent(display, event)
            if ctypes.c_int.from_buffer(event).value == KEY_PRESS:
                print("pressed", flush=True)
        if sys.stdin in ready and not sys.stdin.readline():
            break
