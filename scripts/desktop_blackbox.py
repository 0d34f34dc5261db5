#!/usr/bin/python3
"""The outside reader of scripts/desktop_blackbox.sh: what the desktop shows
of the player over AT-SPI, and what its sound recording holds.

Usage: desktop_blackbox.py COMMAND ARGS...
  rows PID                 the main window's playlist rows, one name a line
  find PID FRAME ROLE NAME the centre "x y" of the first object of that role
                           whose name matches the pattern NAME (fnmatch) in
                           the frame whose title
                           starts with FRAME ("*": any frame of the program)
  frames PID               the titles of the program's frames
  windows PID              the program's windows: "role: name" a line
  selected PID             the names of the playlist's selected rows
  focused PID              "x y width height role" of the program's innermost
                           object that has the focus (desktop coordinates)
  tree PID FRAME           every object of the frame: depth, role, name
  text PID FRAME           the text of every text object of the frame
  accessible PID           the menu bar, rows and Preferences checks; prints
                           what is missing and exits 1 when anything is
  tones WAV                the tone runs of a recording: "start end hertz"
  loudness WAV             the integrated loudness ffmpeg's EBU R128 filter
                           measures, in LUFS
Exits 1 with the reason on standard error when the thing asked for is not
there within the command's limit.
"""
import fnmatch
import math
import re
import struct
import subprocess
import sys
import time


def atspi():
    import gi

    gi.require_version("Atspi", "2.0")
    import pyatspi

    return pyatspi


def app_of(pyatspi, pid, limit=20):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            a = desktop.getChildAtIndex(i)
            if a is not None and a.get_process_id() == pid:
                return a
        time.sleep(0.2)
    sys.exit("no application of process %d on the accessibility bus" % pid)


def walk(o, depth=0):
    yield depth, o
    for i in range(o.childCount):
        c = o.getChildAtIndex(i)
        if c is not None:
            yield from walk(c, depth + 1)


def frames(app, title):
    """The program's frames whose title starts with title ("*": all). The
    main window's title names the playing track while one plays: asked for
    "tamberlyne", the frame that holds the menu bar answers too."""
    for i in range(app.childCount):
        f = app.getChildAtIndex(i)
        if f is None:
            continue
        if title == "*" or (f.name or "").startswith(title) or (title == "tamberlyne" and holds_menu_bar(f)):
            yield f


def holds_menu_bar(frame):
    import pyatspi

    return any(depth <= 3 and o.getRole() == pyatspi.ROLE_MENU_BAR for depth, o in walk(frame))


def centre(pyatspi, o):
    e = o.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x + e.width // 2, e.y + e.height // 2


def playlist(pyatspi, app):
    """The main window's first list: the playlist (its header is a list too,
    inside it)."""
    for f in frames(app, "tamberlyne"):
        for _, o in walk(f):
            if o.getRole() == pyatspi.ROLE_LIST:
                return o
    return None


def rows(pyatspi, app, unnamed=False):
    """The rows' names. A list that shrank keeps an unnamed row in the
    accessible tree that the screen does not show: left out unless asked
    for (the accessibility check asks)."""
    lst = playlist(pyatspi, app)
    if lst is None:
        return []
    items = [lst.getChildAtIndex(i) for i in range(lst.childCount)]
    return [
        o.name for o in items if o is not None and o.getRole() == pyatspi.ROLE_LIST_ITEM and (unnamed or o.name)
    ]


def find(pyatspi, app, frame, role, name, limit=10):
    wanted = getattr(pyatspi, "ROLE_" + role.upper().replace(" ", "_"))
    end = time.monotonic() + limit
    while time.monotonic() < end:
        for f in frames(app, frame):
            for _, o in walk(f):
                if o.getRole() == wanted and fnmatch.fnmatchcase(o.name or "", name):
                    return o
        time.sleep(0.2)
    sys.exit("no %s named %r in a frame %r" % (role, name, frame))


def accessible(pyatspi, app):
    """What a screen reader needs of the main window and Preferences."""
    missing = []
    main = next((f for f in frames(app, "tamberlyne")), None)
    if main is None:
        sys.exit("no main window frame")
    everything = [o for _, o in walk(main)]
    bars = [o for o in everything if o.getRole() == pyatspi.ROLE_MENU_BAR]
    if not bars:
        missing.append("no menu bar in the main window")
    else:
        tops = [bars[0].getChildAtIndex(i).name for i in range(bars[0].childCount)]
        for top in ("File", "Edit", "View", "Playback", "Library", "Help"):
            if not any(re.sub("&", "", t or "") == top for t in tops):
                missing.append("no menu %r in the menu bar (%s)" % (top, tops))
    names = rows(pyatspi, app, unnamed=True)
    if not names:
        missing.append("no playlist rows")
    for n in names:
        if not re.match(r"^\d+\. \S", n or ""):
            missing.append("a playlist row is named %r, not its shown text" % n)
    prefs = next((f for f in frames(app, "Preferences")), None)
    if prefs is None:
        missing.append("no Preferences window")
    else:
        parts = [o for _, o in walk(prefs)]
        tree = [o for o in parts if o.getRole() == pyatspi.ROLE_TREE]
        items = [o.name for o in parts if o.getRole() == pyatspi.ROLE_TREE_ITEM]
        if not tree or not items or any(not n for n in items):
            missing.append("the page tree reads %d trees, items %s" % (len(tree), items))
        buttons = [o.name for o in parts if o.getRole() == pyatspi.ROLE_PUSH_BUTTON]
        for b in ("OK", "Cancel", "Apply"):
            if b not in buttons:
                missing.append("no push button %r in Preferences (%s)" % (b, buttons))
        if any(not b for b in buttons):
            missing.append("an unnamed push button in Preferences")
    for m in missing:
        print(m)
    print("read: %d rows, %d menu bars" % (len(names), len(bars)))
    return 1 if missing else 0


def left(path):
    data = open(path, "rb").read()
    at = 12
    while at + 8 <= len(data):
        size = struct.unpack_from("<I", data, at + 4)[0]
        if data[at:at + 4] == b"data":
            body = data[at + 8:at + 8 + size]
            count = len(body) // 4
            return struct.unpack_from("<%dh" % (2 * count), body)[0::2]
        at += 8 + size
    return []


def tones(path, rate=44100):
    """Runs of one tone: blocks of 50 ms louder than -40 dBFS, their
    frequency from the zero crossings, merged while it stays within 3 %."""
    samples = left(path)
    block = rate // 20
    runs = []
    for start in range(1, len(samples) - block, block):
        part = samples[start:start + block]
        rms = math.sqrt(sum(v * v for v in part) / block) / 32768.0
        if rms < 0.01:
            hz = 0.0
        else:
            crossings = sum(1 for i in range(start, start + block) if samples[i - 1] < 0 <= samples[i])
            hz = crossings * rate / block
        t = start / rate
        if runs and ((hz == 0 and runs[-1][2] == 0) or (hz and runs[-1][2] and abs(hz / runs[-1][2] - 1) < 0.03)):
            runs[-1][1] = t + block / rate
        else:
            runs.append([t, t + block / rate, hz])
    for r in runs:
        print("%.2f %.2f %.0f" % (r[0], r[1], r[2]))


def loudness(path):
    out = subprocess.run(
        ["ffmpeg", "-nostats", "-hide_banner", "-i", path, "-af", "ebur128", "-f", "null", "-"],
        capture_output=True,
        text=True,
    ).stderr
    summary = out[out.rfind("Summary:"):]
    m = re.search(r"I:\s+(-?[\d.]+) LUFS", summary)
    if not m:
        sys.exit("ffmpeg measured no loudness of " + path)
    print(m.group(1))


def main():
    command, args = sys.argv[1], sys.argv[2:]
    if command == "tones":
        return tones(args[0])
    if command == "loudness":
        return loudness(args[0])
    pyatspi = atspi()
    app = app_of(pyatspi, int(args[0]))
    if command == "rows":
        for n in rows(pyatspi, app):
            print(n)
    elif command == "find":
        print("%d %d" % centre(pyatspi, find(pyatspi, app, args[1], args[2], args[3])))
    elif command == "frames":
        for f in frames(app, "*"):
            print(f.name)
    elif command == "windows":
        for f in frames(app, "*"):
            print("%s: %s" % (f.getRoleName(), f.name))
    elif command == "selected":
        lst = playlist(pyatspi, app)
        for i in range(lst.childCount if lst is not None else 0):
            o = lst.getChildAtIndex(i)
            if o is not None and o.getRole() == pyatspi.ROLE_LIST_ITEM and o.name:
                o.clear_cache()
                if o.getState().contains(pyatspi.STATE_SELECTED):
                    print(o.name)
    elif command == "focused":
        found = [o for _, o in walk(app) if o.getState().contains(pyatspi.STATE_FOCUSED)]
        if not found:
            sys.exit("nothing of the program has the focus")
        e = found[-1].queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        print(e.x, e.y, e.width, e.height, found[-1].getRoleName().replace(" ", "_"))
    elif command == "tree":
        for f in frames(app, args[1]):
            for depth, o in walk(f):
                print("%s%s %r" % ("  " * depth, o.getRoleName(), o.name))
    elif command == "text":
        # The text of every text object of the frames whose title begins so.
        for f in frames(app, args[1]):
            for _, o in walk(f):
                if o.getRole() == pyatspi.ROLE_TEXT:
                    t = o.queryText()
                    print(t.getText(0, t.characterCount))
    elif command == "accessible":
        return accessible(pyatspi, app)
    else:
        sys.exit("unknown command " + command)
    return 0


if __name__ == "__main__":
    sys.exit(main() or 0)
