#!/usr/bin/env python3
"""Reads one dialog of a program over AT-SPI, as a screen reader does.

Usage: dialog_reader.py PID TITLE. Waits for the program's frame titled
TITLE and prints, in the accessible tree's order, "role|name" for every
object under it that has a name, then "done". Exits 1 with "fail <why>"
when the program or the frame does not appear within 30 s.
"""
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
import pyatspi  # noqa: E402


def fail(why):
    print("fail " + why, flush=True)
    sys.exit(1)


def app_of(pid):
    end = time.monotonic() + 30
    while time.monotonic() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            a = desktop.getChildAtIndex(i)
            if a is not None and a.get_process_id() == pid:
                return a
        time.sleep(0.1)
    fail("no application of process %d on the bus" % pid)


def frame(app, title):
    end = time.monotonic() + 30
    while time.monotonic() < end:
        for i in range(app.childCount):
            f = app.getChildAtIndex(i)
            if f is not None and f.name == title:
                return f
        time.sleep(0.1)
    fail("no frame titled %r" % title)


def walk(root):
    for i in range(root.childCount):
        c = root.getChildAtIndex(i)
        if c is not None:
            yield c
            yield from walk(c)


def main():
    pid, title = int(sys.argv[1]), sys.argv[2]
    box = frame(app_of(pid), title)
    print("frame|" + box.name, flush=True)
    for o in walk(box):
        if o.name:
            print("%s|%s" % (o.getRoleName(), o.name), flush=True)
    print("done", flush=True)


main()
