#!/usr/bin/python3
"""The outside reader of scripts/desktop_blackbox.sh: what the desktop shows
of the player over AT-SPI, and what its sound recording holds.

Usage: desktop_blackbox.py COMMAND ARGS...
  rows PID                 the main window's playlist rows, one name a line
  find PID FRAME ROLE NAME the centre "x y" of the first object of that role
                           whose name matches the pattern NAME (fnmatch) in
                           the frame whose title
                           starts with FRAME ("*": any frame of the program)
  find_showing PID FRAME ROLE NAME
                           as find, among the objects on the screen (an
                           open popup menu's item, not the one of the same
                           name in a closed menu of the menu bar)
  frames PID               the titles of the program's frames
  windows PID              the program's windows: "role: name" a line
  selected PID             the names of the playlist's selected rows
  focused PID              "x y width height role" of the program's innermost
                           object that has the focus (desktop coordinates)
  focused_text [TITLE]     the text of the text object that has the focus in
                           the active window of any program (a chooser's
                           location entry, whichever process shows it): the
                           frame the bridge marks active, or titled TITLE
  tree PID FRAME           every object of the frame: depth, role, name
  text PID FRAME           the text of every text object of the frame
  accessible PID           the menu bar, rows and Preferences checks; prints
                           what is missing and exits 1 when anything is
  long_list DIR COUNT      COUNT names of DIR/long.flac under DIR/long/, each
                           row's name coding its number in its width, and
                           the playlist DIR/long.m3u8 of them in order
  view PID                 the playlist's view: "key value" lines of its row
                           count, top and last shown rows (number and name),
                           whole rows shown, row height, rows area, first
                           column and scroll bar, and whether the rows'
                           showing states agree with their places
  shot_rows PNG LEFT RIGHT TOP BOTTOM ROW_HEIGHT COUNT
                           the number of the top row a screenshot of a long
                           list shows, read from its rows' widths alone
  thumb PNG X Y W H        the top and bottom of a vertical scroll bar's
                           thumb in a screenshot, and of its track
  activate PID FRAME ROLE NAME [ROLE NAME]...
                           does the first action of the object found as find
                           finds it, each further pair looked for inside the
                           one before (a menu, then its item); prints the
                           action's name and the object's key binding
  choose_tab PID FRAME NAME
                           chooses the page tab NAME through its page tab
                           list's selection, as a screen reader does
  describe PID FRAME ROLE NAME
                           "showing" or "hidden", the extents "x y w h" and
                           the description of the first object find finds
                           (NAME a pattern), each tab-separated
  read PID FRAME ROLE NAME the name of the first object find finds, then
                           its text (empty where it has none)
  sensitive PID FRAME ROLE NAME
                           "sensitive" or "greyed": whether the first object
                           on the screen find_showing finds takes input
  chosen PID FRAME ROLE NAME
                           exits 0 when the first object find finds is
                           selected (a page tree's item whose page shows),
                           else 1
  checked PID FRAME ROLE NAME
                           "checked" or "unchecked": the check box of the
                           first object on the screen find_showing finds (a
                           list row with a check box)
  menu PID NAME            the entries of the menu NAME on the screen (a
                           popup opened from its parent), one a line: "-"
                           for a separator, else the name, then
                           tab-separated "checked" and "greyed" where they
                           hold
  popup PID ITEM           the same of the open popup window (a menu shown
                           on its own) that holds the entry ITEM
  ink PNG X Y W H          how many pixels of the box differ from its most
                           common colour (text, lines) in a screenshot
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


def find(pyatspi, app, frame, role, name, limit=10, only_showing=False):
    wanted = getattr(pyatspi, "ROLE_" + role.upper().replace(" ", "_"))
    end = time.monotonic() + limit
    while time.monotonic() < end:
        for f in frames(app, frame):
            for _, o in walk(f):
                if o.getRole() == wanted and fnmatch.fnmatchcase(o.name or "", name):
                    if not only_showing or on_screen(pyatspi, o):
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


# ---- A long list read from its screenshots ----
# Each row of the long list is named "Row NNNNN " + k times "W" + "end",
# k = row_code(n) from 0 to 3: the text's right edge moves by k widths of a
# "W". A screenshot's run of rows thus shows the run of codes, and one place
# in the list alone holds that run: the top row's number is read from the
# picture without reading its digits.


def row_code(n):
    import hashlib

    return int(hashlib.sha1(b"%d" % n).hexdigest()[:8], 16) % 4


def long_name(n):
    return "Row %05d %send" % (n, "W" * row_code(n))


def long_list(folder, count):
    import os

    os.makedirs(folder + "/long", exist_ok=True)
    with open(folder + "/long.m3u8", "w", encoding="utf-8") as out:
        out.write("#EXTM3U\n")
        for n in range(1, count + 1):
            path = "%s/long/%s.flac" % (folder, long_name(n))
            if not os.path.exists(path):
                os.link(folder + "/long.flac", path)
            out.write(path + "\n")


def extents(pyatspi, o):
    o.clear_cache()
    e = o.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x, e.y, e.width, e.height


def showing(pyatspi, o):
    o.clear_cache()
    return o.getState().contains(pyatspi.STATE_SHOWING)


def on_screen(pyatspi, o):
    """Showing, with a place of its own: a closed menu's items say they
    are showing, at -1, -1 and no size."""
    if not showing(pyatspi, o):
        return False
    _, _, w, h = extents(pyatspi, o)
    return w > 0 and h > 0


def view(pyatspi, app):
    """Where the playlist's rows are: its places are read from the rows'
    extents (binary searches over a list of any length), its showing states
    checked against them."""
    lst = playlist(pyatspi, app)
    if lst is None:
        sys.exit("no playlist")
    lst.clear_cache()
    n = lst.childCount
    header = bar = None
    while n > 0:
        o = lst.getChildAtIndex(n - 1)
        if o.getRole() == pyatspi.ROLE_LIST_ITEM:
            break
        if o.getRole() == pyatspi.ROLE_LIST:
            header = o
        elif o.getRole() == pyatspi.ROLE_SCROLL_BAR:
            bar = o
        n -= 1
    lx, ly, lw, lh = extents(pyatspi, lst)
    top_edge, bottom_edge = ly, ly + lh
    column = (lx, lw)
    if header is not None:
        hx, hy, hw, hh = extents(pyatspi, header)
        top_edge = hy + hh
        if header.childCount:
            cx, _, cw, _ = extents(pyatspi, header.getChildAtIndex(0))
            column = (cx, cw)
    print("count", n)
    print("area", lx, top_edge, lw, bottom_edge - top_edge)
    print("column", *column)
    if bar is not None:
        print("bar", *extents(pyatspi, bar))
    if n == 0:
        return 0
    item = lambda i: lst.getChildAtIndex(i)
    height = extents(pyatspi, item(0))[3]
    print("row_height", height)
    print("rows", (bottom_edge - top_edge) // max(1, height))

    def first(below):  # the first row whose bottom lies below the edge
        lo, hi = 0, n
        while lo < hi:
            mid = (lo + hi) // 2
            _, y, _, h = extents(pyatspi, item(mid))
            if y + h > below:
                hi = mid
            else:
                lo = mid + 1
        return lo

    top = first(top_edge)
    last = first(bottom_edge) - 1
    if top >= n or last < top:
        print("states no row in the rows area")
        return 0
    print("top", top + 1, item(top).name)
    print("last", last + 1, item(last).name)
    wrong = []
    for i, wanted in ((top - 1, False), (top, True), (last, True), (last + 1, False)):
        if 0 <= i < n and showing(pyatspi, item(i)) != wanted:
            wrong.append("row %d %s" % (i + 1, "not showing" if wanted else "showing"))
    print("states", ", ".join(wrong) if wrong else "ok")
    return 0


def pixels(png, x, y, w, h):
    raw = subprocess.run(
        ["convert", png, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-depth", "8", "rgb:-"],
        capture_output=True,
        check=True,
    ).stdout
    return [[raw[(r * w + c) * 3:(r * w + c) * 3 + 3] for c in range(w)] for r in range(h)]


def differs(a, b):
    return max(abs(a[i] - b[i]) for i in range(3)) > 60


def common(colours):
    counts = {}
    for c in colours:
        counts[c] = counts.get(c, 0) + 1
    return max(counts, key=counts.get)


def shot_rows(png, left, right, top, bottom, height, count):
    """The right edge of each whole row's text, then the place in the list
    whose codes those edges follow: edge = a + b * code, fitted at each place;
    the place that fits within a pixel, far better than any other, is read."""
    rows = (bottom - top) // height
    grid = pixels(png, left, top, right - left, rows * height)
    edges = []
    for r in range(rows):
        band = grid[r * height + 3:(r + 1) * height - 3]  # clear of a focus frame
        back = common([c for line in band for c in line])
        edge = max((x for line in band for x, c in enumerate(line) if differs(c, back)), default=-1)
        if edge < 0:
            print("top 0 row %d of the picture holds no text" % (r + 1))
            return 0
        edges.append(edge)
    codes = [row_code(n) for n in range(1, count + 1)]
    fits = []
    for start in range(count - rows + 1):
        k = codes[start:start + rows]
        mean_k = sum(k) / rows
        var = sum((v - mean_k) ** 2 for v in k)
        if var == 0:
            continue
        mean_e = sum(edges) / rows
        b = sum((k[i] - mean_k) * (edges[i] - mean_e) for i in range(rows)) / var
        if b < 3:
            continue
        a = mean_e - b * mean_k
        fits.append((max(abs(a + b * k[i] - edges[i]) for i in range(rows)), start + 1, b))
    fits.sort()
    if not fits:
        print("top 0 no place fits")
        return 0
    best = fits[0]
    runner = fits[1][0] if len(fits) > 1 else float("inf")
    read = best[1] if best[0] <= 1.5 and runner >= 3 else 0
    print("top %d residual %.1f next %.1f width %.1f" % (read, best[0], runner, best[2]))
    return 0


def thumb(png, x, y, w, h):
    """The bar's middle column: below the up arrow and above the down arrow
    (squares as wide as the bar), the run of pixels apart from the trough's
    colour."""
    column = [line[0] for line in pixels(png, x + w // 2, y, 1, h)]
    track = column[w:h - w]
    trough = common(track)
    marked = [i for i, c in enumerate(track) if differs(c, trough) or sum(c) > sum(trough) + 30]
    if not marked:
        print("thumb none track %d %d" % (y + w, y + h - w))
        return 0
    print("thumb %d %d track %d %d" % (y + w + marked[0], y + w + marked[-1] + 1, y + w, y + h - w))
    return 0


# ---- Acting as a screen reader does ----


def inside(pyatspi, top, role, name, limit=10):
    wanted = getattr(pyatspi, "ROLE_" + role.upper().replace(" ", "_"))
    end = time.monotonic() + limit
    while time.monotonic() < end:
        for _, o in walk(top):
            if o.getRole() == wanted and fnmatch.fnmatchcase(o.name or "", name):
                return o
        time.sleep(0.2)
    sys.exit("no %s named %r in %s %r" % (role, name, top.getRoleName(), top.name))


def activate(pyatspi, app, frame, pairs):
    o = find(pyatspi, app, frame, pairs[0], pairs[1])
    for role, name in zip(pairs[2::2], pairs[3::2]):
        o = inside(pyatspi, o, role, name)
    action = o.queryAction()
    if action.nActions < 1:
        sys.exit("%s %r has no action" % (o.getRoleName(), o.name))
    names = action.getName(0), action.getKeyBinding(0)
    if not action.doAction(0):
        sys.exit("%s %r refused its action %r" % (o.getRoleName(), o.name, names[0]))
    print("%s\t%s" % names)
    return 0


def choose_tab(pyatspi, app, frame, name):
    tab = find(pyatspi, app, frame, "page tab", name)
    tabs = tab.parent
    if tabs is None or tabs.getRole() != pyatspi.ROLE_PAGE_TAB_LIST:
        sys.exit("the page tab %r is in no page tab list" % name)
    if not tabs.querySelection().selectChild(tab.getIndexInParent()):
        sys.exit("the page tab list refused to choose %r" % name)
    print("chose", name)
    return 0


def describe(pyatspi, app, frame, role, name):
    o = find(pyatspi, app, frame, role, name)
    print("\t".join(["showing" if showing(pyatspi, o) else "hidden", "%d %d %d %d" % extents(pyatspi, o),
                     o.description or ""]))
    return 0


def read(pyatspi, app, frame, role, name):
    """An object's name and its text as a reader gets them, one a line."""
    o = find(pyatspi, app, frame, role, name)
    o.clear_cache()
    try:
        t = o.queryText()
        text = t.getText(0, t.characterCount)
    except NotImplementedError:
        text = ""
    print(o.name or "")
    print(text)
    return 0


def popup_entries(pyatspi, app, item):
    """What a reader hears of the entries of the open popup that holds the
    entry ITEM (a popup of its own window, not a submenu)."""
    return menu_entries(pyatspi, app, None, find(pyatspi, app, "*", "menu item", item, only_showing=True).parent)


def menu_entries(pyatspi, app, name, menu=None):
    """What a reader hears of an open popup menu's entries."""
    if menu is None:
        menu = find(pyatspi, app, "*", "menu", name, only_showing=True)
    # Its entries are on the screen once the popup has opened.
    end = time.monotonic() + 10
    while time.monotonic() < end:
        entries = [menu.getChildAtIndex(i) for i in range(menu.childCount)]
        entries = [e for e in entries if e is not None]
        if entries and all(e.getRole() == pyatspi.ROLE_SEPARATOR or on_screen(pyatspi, e) for e in entries):
            break
        time.sleep(0.2)
    else:
        sys.exit("the menu %r shows no entries" % name)
    for e in entries:
        if e.getRole() == pyatspi.ROLE_SEPARATOR:
            print("-")
            continue
        e.clear_cache()
        states = e.getState()
        words = [e.name or ""]
        if states.contains(pyatspi.STATE_CHECKED):
            words.append("checked")
        if not states.contains(pyatspi.STATE_SENSITIVE):
            words.append("greyed")
        print("\t".join(words))
    return 0


def ink(png, x, y, w, h):
    grid = [c for line in pixels(png, x, y, w, h) for c in line]
    back = common(grid)
    print(sum(1 for c in grid if differs(c, back)))
    return 0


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


def focused_text(pyatspi, title):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        for k in range(app.childCount if app is not None else 0):
            f = app.getChildAtIndex(k)
            if f is None or not (f.getState().contains(pyatspi.STATE_ACTIVE) or (title and f.name == title)):
                continue
            for _, o in walk(f):
                if o.getRole() == pyatspi.ROLE_TEXT and o.getState().contains(pyatspi.STATE_FOCUSED):
                    try:
                        t = o.queryText()
                        print(t.getText(0, t.characterCount))
                    except NotImplementedError:
                        print()
                    return 0
    sys.exit("no text object has the focus in an active window")


def main():
    command, args = sys.argv[1], sys.argv[2:]
    if command == "tones":
        return tones(args[0])
    if command == "loudness":
        return loudness(args[0])
    if command == "long_list":
        return long_list(args[0], int(args[1]))
    if command == "shot_rows":
        return shot_rows(args[0], *[int(a) for a in args[1:]])
    if command == "thumb":
        return thumb(args[0], *[int(a) for a in args[1:]])
    if command == "ink":
        return ink(args[0], *[int(a) for a in args[1:]])
    pyatspi = atspi()
    if command == "focused_text":
        return focused_text(pyatspi, args[0] if args else None)
    app = app_of(pyatspi, int(args[0]))
    if command == "rows":
        for n in rows(pyatspi, app):
            print(n)
    elif command == "find":
        print("%d %d" % centre(pyatspi, find(pyatspi, app, args[1], args[2], args[3])))
    elif command == "find_showing":
        print("%d %d" % centre(pyatspi, find(pyatspi, app, args[1], args[2], args[3], only_showing=True)))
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
    elif command == "tabs":
        # The page tabs on the screen in the frames whose title begins so,
        # in their order: those of a page not shown are left out.
        for f in frames(app, args[1]):
            for _, o in walk(f):
                if o.getRole() == pyatspi.ROLE_PAGE_TAB and o.name and on_screen(pyatspi, o):
                    print(o.name)
    elif command == "text":
        # The text of every text object of the frames whose title begins so.
        for f in frames(app, args[1]):
            for _, o in walk(f):
                if o.getRole() == pyatspi.ROLE_TEXT:
                    t = o.queryText()
                    print(t.getText(0, t.characterCount))
    elif command == "accessible":
        return accessible(pyatspi, app)
    elif command == "view":
        return view(pyatspi, app)
    elif command == "activate":
        return activate(pyatspi, app, args[1], args[2:])
    elif command == "choose_tab":
        return choose_tab(pyatspi, app, args[1], args[2])
    elif command == "describe":
        return describe(pyatspi, app, args[1], args[2], args[3])
    elif command == "read":
        return read(pyatspi, app, args[1], args[2], args[3])
    elif command == "sensitive":
        o = find(pyatspi, app, args[1], args[2], args[3], only_showing=True)
        o.clear_cache()
        print("sensitive" if o.getState().contains(pyatspi.STATE_SENSITIVE) else "greyed")
    elif command == "chosen":
        o = find(pyatspi, app, args[1], args[2], args[3])
        o.clear_cache()
        return 0 if o.getState().contains(pyatspi.STATE_SELECTED) else 1
    elif command == "checked":
        o = find(pyatspi, app, args[1], args[2], args[3], only_showing=True)
        o.clear_cache()
        print("checked" if o.getState().contains(pyatspi.STATE_CHECKED) else "unchecked")
    elif command == "menu":
        return menu_entries(pyatspi, app, args[1])
    elif command == "popup":
        return popup_entries(pyatspi, app, args[1])
    else:
        sys.exit("unknown command " + command)
    return 0


if __name__ == "__main__":
    sys.exit(main() or 0)
