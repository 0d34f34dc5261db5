#!/usr/bin/env python3
"""An outside reader of the program's accessible tree over AT-SPI.

Usage: atspi_client.py PID SCENARIO [ARGS...]. Prints what it reads, one
fact a line, and "done" at the end; exits 1 with the reason on a failure.
Lines "wait WORD" ask the test to do something and answer on stdin.
"""
import faulthandler
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

import pyatspi  # noqa: E402


def fail(why):
    print("fail " + why, flush=True)
    sys.exit(1)


def say(line):
    print(line, flush=True)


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


def walk(root):
    yield root
    for i in range(root.childCount):
        c = root.getChildAtIndex(i)
        if c is not None:
            yield from walk(c)


def find(root, role, name=None):
    for o in walk(root):
        if o.getRole() == role and (name is None or o.name == name):
            return o
    fail("no %s named %r under %r" % (role, name, root.name))


def frame(app, title):
    end = time.monotonic() + 20
    while time.monotonic() < end:
        for i in range(app.childCount):
            f = app.getChildAtIndex(i)
            if f is not None and f.name == title:
                return f
        time.sleep(0.1)
    fail("no frame titled %r" % title)


def has(o, state):
    # Read afresh: the client library keeps what it read before.
    o.clear_cache()
    return o.getState().contains(state)


def until(check, what):
    end = time.monotonic() + 20
    while time.monotonic() < end:
        if check():
            return
        time.sleep(0.05)
    fail("timed out waiting for " + what)


def ask(word):
    say("wait " + word)
    if sys.stdin.readline().strip() != word:
        fail("the test did not answer " + word)


def tree(app, args):
    say("app " + app.name)
    for i in range(app.childCount):
        f = app.getChildAtIndex(i)
        say("frame %s %s" % (f.getRoleName(), f.name))
    box = frame(app, args[0])
    say("label " + find(box, pyatspi.ROLE_LABEL).name)
    for name in ("Yes", "No"):
        b = find(box, pyatspi.ROLE_PUSH_BUTTON, name)
        say("button %s actions=%d" % (b.name, b.queryAction().nActions))


def controls(app, args):
    f = frame(app, "Controls")
    check = find(f, pyatspi.ROLE_CHECK_BOX, "Loud")
    say("check before %s" % has(check, pyatspi.STATE_CHECKED))
    action = check.queryAction()
    say("check action %s" % action.getName(0))
    action.doAction(0)
    until(lambda: has(check, pyatspi.STATE_CHECKED), "the check box to be checked")
    say("check after True")
    off = find(f, pyatspi.ROLE_PUSH_BUTTON, "Disabled")
    say("disabled enabled=%s sensitive=%s" % (has(off, pyatspi.STATE_ENABLED), has(off, pyatspi.STATE_SENSITIVE)))
    edit = find(f, pyatspi.ROLE_TEXT, "Greeting:")
    say("edit focused=%s editable=%s" % (has(edit, pyatspi.STATE_FOCUSED), has(edit, pyatspi.STATE_EDITABLE)))
    lst = find(f, pyatspi.ROLE_LIST, "Rows:")
    sel = lst.querySelection()
    say("list selected=%d second=%s multi=%s" % (sel.nSelectedChildren, sel.getSelectedChild(1).name,
                                                 has(lst, pyatspi.STATE_MULTISELECTABLE)))
    item = lst.getChildAtIndex(3)
    say("item %s %s selected=%s" % (item.getRoleName(), item.name, has(item, pyatspi.STATE_SELECTED)))
    x, y, w, h = check.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    say("check extents %d %d %d %d" % (x, y, w, h))


def value(app, args):
    f = frame(app, "Controls")
    slider = find(f, pyatspi.ROLE_SLIDER)
    v = slider.queryValue()
    say("slider %g %g..%g" % (v.currentValue, v.minimumValue, v.maximumValue))
    say("set 75 %s" % Atspi.Value.set_current_value(slider, 75.0))
    say("now %g" % slider.queryValue().currentValue)
    Atspi.Value.set_current_value(slider, 150.0)
    say("after 150 %g" % slider.queryValue().currentValue)


def text(app, args):
    f = frame(app, "Controls")
    edit = find(f, pyatspi.ROLE_TEXT, "Greeting:")
    t = edit.queryText()
    say("count %d" % t.characterCount)
    say("text " + t.getText(0, -1))
    edit.queryEditableText().insertText(5, "!", 1)
    say("inserted " + edit.queryText().getText(0, -1))
    ro = find(f, pyatspi.ROLE_TEXT, "Fixed:")
    say("read-only editable=%s" % has(ro, pyatspi.STATE_EDITABLE))
    try:
        ro.queryEditableText()
        say("read-only takes editing")
    except NotImplementedError:
        say("read-only refuses editing")
    secret = find(f, pyatspi.ROLE_TEXT, "Secret:")
    t = secret.queryText()
    say("password %d %s named %s" % (t.characterCount, t.getText(0, -1), secret.name))


def focus(app, args):
    f = frame(app, "Controls")
    seen = []

    def on_focus(event):
        if event.detail1 == 1:
            seen.append(event.source.name)

    listen(on_focus, "object:state-changed:focused")
    ask("tab")
    end = time.monotonic() + 10
    while time.monotonic() < end and len(seen) < int(args[0]):
        pump_events()
        time.sleep(0.02)
    # Anything more than one event a step would come now.
    end = time.monotonic() + 0.5
    while time.monotonic() < end:
        pump_events()
        time.sleep(0.02)
    say("focus " + "|".join(seen))
    del f


def pump_events():
    ctx = GLib.MainContext.default()
    while ctx.pending():
        ctx.iteration(False)


def listen(handler, kind):
    # The program learns of a new listener through the registry, a moment
    # later; events before that are not sent.
    pyatspi.Registry.registerEventListener(handler, kind)
    end = time.monotonic() + 0.5
    while time.monotonic() < end:
        pump_events()
        time.sleep(0.02)


def defunct(app, args):
    f = frame(app, "Question")
    b = find(f, pyatspi.ROLE_PUSH_BUTTON, "Yes")
    removed = []

    def on_children(event):
        if event.source == app and event.type.endswith("remove"):
            removed.append(event)

    listen(on_children, "object:children-changed")
    ask("close")
    until(lambda: pump_events() or _defunct(b), "the button to turn defunct")
    say("defunct True")
    until(lambda: pump_events() or removed, "the frame's removal from the application")
    say("frame removed")
    try:
        n = b.name
        say("name after %r" % n)
    except Exception as e:  # the object is gone: an error, as expected
        say("error " + type(e).__name__)


def _defunct(o):
    try:
        return o.getState().contains(pyatspi.STATE_DEFUNCT)
    except Exception:
        return True


def status(app, args):
    f = frame(app, "Controls")
    bar = find(f, pyatspi.ROLE_STATUS_BAR)
    say("before " + bar.name)
    names = []

    def on_name(event):
        if event.source == bar:
            names.append(event.source.name)

    listen(on_name, "object:property-change:accessible-name")
    ask("status")
    until(lambda: pump_events() or names, "the name change")
    say("changed " + names[-1])


def named(app, args):
    """The objects of the frame args[0] by name, with their role and "live"
    attribute: one line "named NAME ROLE live=VALUE" for each of args[1:]."""
    f = frame(app, args[0])
    for name in args[1:]:
        o = None
        for x in walk(f):
            if x.name == name:
                o = x
                break
        if o is None:
            fail("nothing named %r" % name)
        live = dict(a.split(":", 1) for a in o.getAttributes() if ":" in a).get("live", "-")
        say("named %s %s live=%s" % (name, o.getRoleName(), live))


def named_inside(app, args):
    """As named, among the frame's descendants only: a control may carry the
    frame's own title as its name."""
    f = frame(app, args[0])
    for name in args[1:]:
        o = None
        for i in range(f.childCount):
            for x in walk(f.getChildAtIndex(i)):
                if x is not None and x.name == name:
                    o = x
                    break
            if o is not None:
                break
        if o is None:
            fail("nothing named %r" % name)
        say("named %s %s" % (name, o.getRoleName()))


def named_nowhere(app, args):
    """Nothing of the program's tree is named any of args, once what is
    gone has left it (read afresh each time): one line "nowhere NAME" each."""
    def named(name):
        for x in walk_afresh(app):
            if x.name == name:
                return True
        return False

    for name in args:
        until(lambda: not named(name), "nothing named %r" % name)
        say("nowhere " + name)


def walk_afresh(root):
    root.clear_cache()
    yield root
    for i in range(root.childCount):
        c = root.getChildAtIndex(i)
        if c is not None and not _defunct(c):
            yield from walk_afresh(c)


def tree_branch(app, args):
    f = frame(app, "Tree")
    tree = find(f, pyatspi.ROLE_TREE)
    item = find(tree, pyatspi.ROLE_TREE_ITEM, "Music")
    action = item.queryAction()
    say("Music expanded=%s collapsed=%s action=%s" % (has(item, pyatspi.STATE_EXPANDED),
                                                      has(item, pyatspi.STATE_COLLAPSED), action.getName(0)))
    say("items %d" % sum(1 for i in range(tree.childCount) if tree.getChildAtIndex(i).getRole() == pyatspi.ROLE_TREE_ITEM))
    changes = []

    def on_children(event):
        if event.source == tree:
            changes.append(event.type)

    listen(on_children, "object:children-changed")
    action.doAction(0)
    until(lambda: pump_events() or has(item, pyatspi.STATE_COLLAPSED), "the branch to close")
    say("Music expanded=%s collapsed=%s" % (has(item, pyatspi.STATE_EXPANDED), has(item, pyatspi.STATE_COLLAPSED)))
    until(lambda: pump_events() or changes, "the children change")
    # A second change would come now.
    end = time.monotonic() + 0.5
    while time.monotonic() < end:
        pump_events()
        time.sleep(0.02)
    say("children-changed %d" % len(changes))
    tree.clear_cache()
    say("items %d" % sum(1 for i in range(tree.childCount) if tree.getChildAtIndex(i).getRole() == pyatspi.ROLE_TREE_ITEM))


def absent(app, args):
    # app is this program's own process when asked for another pid: look
    # for the given one for a while.
    pid = int(args[0])
    end = time.monotonic() + 3
    while time.monotonic() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            a = desktop.getChildAtIndex(i)
            if a is not None and a.get_process_id() == pid:
                fail("the program is on the bus")
        time.sleep(0.2)
    say("absent")


def biglist(app, args):
    f = frame(app, "Big")
    lst = find(f, pyatspi.ROLE_LIST)
    table = lst.queryTable()
    say("rows %d columns %d" % (table.nRows, table.nColumns))
    say("header %s" % table.getColumnHeader(0).name)
    say("cell %s" % table.getAccessibleAt(49999, 0).name)
    say("row %s" % lst.getChildAtIndex(49999).name)


def described_rows(app, args):
    # Each row of the frame's list: its name, then its description.
    f = frame(app, args[0])
    lst = find(f, pyatspi.ROLE_LIST)
    for i in range(lst.queryTable().nRows):
        row = lst.getChildAtIndex(i)
        say("row %s | %s" % (row.name, row.description))


def cells(app, args):
    """The first list of the frame args[0] as a reader walks it, one line a
    fact, tab-separated: "group NAME" for a group, then its rows; "row GROUP
    NAME" for a row (GROUP empty in a list without groups); after each row,
    "cell GROUP ROW HEADER TEXT" for each of its cells in the order shown,
    HEADER the column header the cell names. Then, for each further pair
    ROW COLUMN, "at ROW COLUMN NAME R C": the table's cell at that place,
    its name and the place it gives for itself."""
    f = frame(app, args[0])
    lst = find(f, pyatspi.ROLE_LIST)
    lst.clear_cache()

    def row(group, r):
        say("row\t%s\t%s" % (group, r.name))
        for i in range(r.childCount):
            c = r.getChildAtIndex(i)
            if c is None or c.getRole() != pyatspi.ROLE_TABLE_CELL:
                continue
            headers = Atspi.TableCell.get_column_header_cells(c)
            say("cell\t%s\t%s\t%s\t%s" % (group, r.name, "|".join(h.name for h in headers), c.name))

    for i in range(lst.childCount):
        o = lst.getChildAtIndex(i)
        if o is None:
            continue
        if o.getRole() == pyatspi.ROLE_GROUPING:
            say("group\t" + o.name)
            for k in range(o.childCount):
                r = o.getChildAtIndex(k)
                if r is not None and r.getRole() == pyatspi.ROLE_LIST_ITEM:
                    row(o.name, r)
        elif o.getRole() == pyatspi.ROLE_LIST_ITEM:
            row("", o)
    table = lst.queryTable()
    for k in range(1, len(args) - 1, 2):
        r, c = int(args[k]), int(args[k + 1])
        cell = table.getAccessibleAt(r, c)
        if cell is None:
            say("at\t%d\t%d\t(none)" % (r, c))
            continue
        _, pr, pc = Atspi.TableCell.get_position(cell)
        say("at\t%d\t%d\t%s\t%d\t%d" % (r, c, cell.name, pr, pc))


def tree_items(app, args):
    # The names of the frame's tree items, depth first.
    f = frame(app, args[0])
    tree = find(f, pyatspi.ROLE_TREE)
    for o in walk(tree):
        if o.getRole() == pyatspi.ROLE_TREE_ITEM:
            say("item " + o.name)


def rows_added(app, args):
    f = frame(app, "Controls")
    lst = find(f, pyatspi.ROLE_LIST)

    def children():
        lst.clear_cache()
        kids = (lst.getChildAtIndex(i) for i in range(lst.childCount))
        return "|".join("%s %s" % (c.getRoleName(), c.name) for c in kids if c is not None)

    say("before " + children())
    ask("grow")
    say("after " + children())


def tip(app, args):
    """The balloon: a tool tip among the application's windows, named by its
    text, while it shows; gone once it is hidden."""

    def tips():
        found = []
        for i in range(app.childCount):
            w = app.getChildAtIndex(i)
            if w is not None and w.getRole() == pyatspi.ROLE_TOOL_TIP:
                found.append(w.name)
        return found

    ask("show")
    until(lambda: tips(), "a tool tip among the windows (%s)" % ", ".join(
        "%s %r" % (w.getRoleName(), w.name) for w in (app.getChildAtIndex(i) for i in range(app.childCount))
        if w is not None))
    say("tips " + "|".join(tips()))
    say("windows named so %d" % sum(
        1 for w in (app.getChildAtIndex(i) for i in range(app.childCount))
        if w is not None and w.name == args[0] and w.getRole() != pyatspi.ROLE_TOOL_TIP))
    ask("hide")
    until(lambda: not tips(), "the tool tip to go")
    say("tip gone")


def list_events(app, args):
    # The frame args[0], "Controls" when not given.
    f = frame(app, args[0] if args else "Controls")
    focused, active, active_from, selected = [], [], [], []

    def on_focused(event):
        if event.detail1 == 1 and event.source.getRole() != pyatspi.ROLE_TABLE:
            focused.append(event.source.name)

    def on_active(event):
        active.append(event.any_data.name if event.any_data is not None else "(none)")
        active_from.append(event.source.getRoleName())

    def on_selected(event):
        if event.detail1 == 1:
            selected.append(event.source.name)

    listen(on_focused, "object:state-changed:focused")
    listen(on_active, "object:active-descendant-changed")
    listen(on_selected, "object:state-changed:selected")
    ask("down")
    until(lambda: (pump_events() or True) and focused and active, "the focus events of the row")
    say("focused " + "|".join(focused))
    say("active " + "|".join(active))
    # The window may have taken the focus back while the test started:
    # what the step ends on, and which objects told of active rows.
    say("focused last " + focused[-1])
    say("active last " + active[-1])
    say("active from " + "|".join(sorted(set(active_from))))
    ask("select")
    until(lambda: (pump_events() or True) and len(selected) >= 2, "a selection event for each row")
    say("selected " + "|".join(selected))
    del f


def pages(app, args):
    f = frame(app, "Pages")
    tabs = find(f, pyatspi.ROLE_PAGE_TAB_LIST)
    names = [tabs.getChildAtIndex(i).name for i in range(tabs.childCount)]
    roles = {tabs.getChildAtIndex(i).getRole() for i in range(tabs.childCount)}
    say("tabs %s page-tabs=%s" % ("|".join(names), roles == {pyatspi.ROLE_PAGE_TAB}))
    lists = {o.name: o for o in walk(f) if o.getRole() == pyatspi.ROLE_LIST}
    for name in sorted(lists):
        say("list %s showing=%s" % (name, has(lists[name], pyatspi.STATE_SHOWING)))
    tab = tabs.getChildAtIndex(names.index("ReplayGain"))
    tabs.querySelection().selectChild(names.index("ReplayGain"))
    until(lambda: has(lists["Gains:"], pyatspi.STATE_SHOWING), "the ReplayGain page to show")
    say("switched selected=%s tracks-showing=%s" % (has(tab, pyatspi.STATE_SELECTED),
                                                    has(lists["Tracks:"], pyatspi.STATE_SHOWING)))


def status_text(app, args):
    f = frame(app, "Pages")
    bar = find(f, pyatspi.ROLE_STATUS_BAR)
    t = bar.queryText()
    say("text " + t.getText(0, -1))
    inserted = []

    def on_text(event):
        if event.source == bar and event.type.endswith("insert"):
            inserted.append(event.any_data)

    listen(on_text, "object:text-changed")
    ask("status")
    until(lambda: pump_events() or inserted, "the new text")
    say("inserted " + inserted[-1])
    say("now " + bar.queryText().getText(0, -1))


def drop_down(app, args):
    f = frame(app, "Drop-down")
    combo = find(f, pyatspi.ROLE_COMBO_BOX, "Quality:")
    say("text " + combo.queryText().getText(0, -1))
    inserted = []

    def on_text(event):
        if event.source == combo and event.type.endswith("insert"):
            inserted.append(event.any_data)

    listen(on_text, "object:text-changed")
    ask("choose")
    until(lambda: pump_events() or inserted, "the new choice")
    say("heard " + inserted[-1])
    say("now " + combo.queryText().getText(0, -1))


def menus(app, args):
    f = frame(app, "Menus")
    bar = find(f, pyatspi.ROLE_MENU_BAR)
    say("bar " + "|".join(bar.getChildAtIndex(i).name for i in range(bar.childCount)))
    file = find(bar, pyatspi.ROLE_MENU, "File")
    say("file keys=%s" % file.queryAction().getKeyBinding(0))
    for i in range(file.childCount):
        c = file.getChildAtIndex(i)
        actions = c.queryAction().nActions if "Action" in pyatspi.utils.listInterfaces(c) else 0
        keys = c.queryAction().getKeyBinding(0) if actions else ""
        say("item %s %s enabled=%s checked=%s actions=%d keys=%s" % (
            c.getRoleName().replace(" ", "-"), c.name, has(c, pyatspi.STATE_ENABLED),
            has(c, pyatspi.STATE_CHECKED), actions, keys))
    edit = find(bar, pyatspi.ROLE_MENU, "Edit")
    say("edit " + "|".join(edit.getChildAtIndex(i).name for i in range(edit.childCount)))
    recent = find(file, pyatspi.ROLE_MENU, "Recent")
    say("recent " + "|".join(recent.getChildAtIndex(i).name for i in range(recent.childCount)))
    # Chosen from the closed menu, as a reader that walked the bar would.
    say("open done=%s" % find(file, pyatspi.ROLE_MENU_ITEM, "Open\u2026").queryAction().doAction(0))
    ask("command")
    # Opened, then chosen in the open menu's own window.
    file.queryAction().doAction(0)
    popup = None
    end = time.monotonic() + 20
    while popup is None and time.monotonic() < end:
        for i in range(app.childCount):
            w = app.getChildAtIndex(i)
            if w is not None and w.name != "Menus" and w.childCount > 0:
                popup = w
        time.sleep(0.05)
    if popup is None:
        fail("no open menu with items")
    item = find(popup, pyatspi.ROLE_MENU_ITEM, "Open\u2026")
    say("popup item %s" % item.name)
    # A submenu is placed where its item is, so a reader can point at it.
    e = find(popup, pyatspi.ROLE_MENU, "Recent").queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    p = popup.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    inside = e.width > 0 and e.height > 0 and p.x <= e.x and e.x + e.width <= p.x + p.width
    say("recent placed=%s" % (inside and p.y <= e.y and e.y + e.height <= p.y + p.height))
    b = bar.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    e = file.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    say("file placed=%s" % (e.width > 0 and b.x <= e.x and e.y >= b.y and e.y + e.height <= b.y + b.height))
    item.queryAction().doAction(0)
    until(lambda: not has(item, pyatspi.STATE_SHOWING) or _defunct(item), "the menu to close")
    say("popup closed")


def main():
    # A client that hangs says where, and ends.
    faulthandler.dump_traceback_later(60, exit=True)
    pid = int(sys.argv[1])
    scenario = globals()[sys.argv[2]]
    app = app_of(pid)
    scenario(app, sys.argv[3:])
    say("done")


if __name__ == "__main__":
    main()
