#!/usr/bin/env python3
"""The desktop toolkit's own dialog of the walked shape: a check box, a
disabled button, three labels, two entries (one read-only), a scale and a
list of six rows under a column header; or, with "big", a list of 100,000
rows. Prints "ready" once shown and runs until stdin closes."""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def rows_view(count):
    store = Gtk.ListStore(str)
    for i in range(count):
        store.append(["row %d" % i])
    view = Gtk.TreeView(model=store)
    view.append_column(Gtk.TreeViewColumn("Name", Gtk.CellRendererText(), text=0))
    scrolled = Gtk.ScrolledWindow()
    scrolled.set_size_request(400, 200)
    scrolled.add(view)
    return scrolled


def main():
    w = Gtk.Window(title="Peer")
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    if len(sys.argv) > 1 and sys.argv[1] == "big":
        box.add(rows_view(100000))
    else:
        box.add(Gtk.CheckButton(label="Loud"))
        off = Gtk.Button(label="Disabled")
        off.set_sensitive(False)
        box.add(off)
        for text, editable in (("Greeting:", True), ("Fixed:", False)):
            box.add(Gtk.Label(label=text))
            e = Gtk.Entry()
            e.set_text("Grüße €" if editable else "unchangeable")
            e.set_editable(editable)
            box.add(e)
        box.add(Gtk.Label(label="Volume:"))
        box.add(Gtk.Scale.new_with_range(Gtk.Orientation.HORIZONTAL, 0, 100, 1))
        box.add(Gtk.Label(label="Rows:"))
        box.add(rows_view(6))
    w.add(box)
    w.show_all()
    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, lambda *a: Gtk.main_quit())
    print("ready", flush=True)
    Gtk.main()


if __name__ == "__main__":
    main()
