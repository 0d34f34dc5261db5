#!/usr/bin/env python3
"""A small input method engine for the desktop tests, on the bus that
IBUS_ADDRESS names.

It composes one word: "n" then "i" show the preedit "ni" and a lookup table
of two candidates; Space or 1 commits the first, 2 the second, Escape drops
the composition. Every other key is left to the application.

Usage: composing_engine.py LOG

Each line of LOG is one event, flushed at once:
  ready                     the engine is the bus's global engine
  focus-in / focus-out      an input context took or lost the focus
  cursor X Y W H            the cursor location the context gave
  preedit TEXT              the composition shown (empty when it ended)
  table A B                 the lookup table shown with its candidates
  commit TEXT               text committed
  preedit-shown-by client|input-method
                            who shows the composition, as the context said
"""
import sys

import gi

gi.require_version("IBus", "1.0")
from gi.repository import GLib, GObject, IBus  # noqa: E402

ENGINE = "tamberlyne-test-composer"
CANDIDATES = ["\u4f60", "\u5c3c"]
log = open(sys.argv[1], "a", encoding="utf-8")


def record(line):
    log.write(line + "\n")
    log.flush()


class Composer(IBus.Engine):
    __gtype_name__ = "TamberlyneTestComposer"

    def __init__(self, **kwargs):
        super().__init__(**kwargs)
        self.typed = ""
        self.table = IBus.LookupTable.new(len(CANDIDATES), 0, True, True)

    def show(self):
        self.update_preedit_text(IBus.Text.new_from_string(self.typed), len(self.typed), bool(self.typed))
        record("preedit " + self.typed)
        self.table.clear()
        if self.typed == "ni":
            for c in CANDIDATES:
                self.table.append_candidate(IBus.Text.new_from_string(c))
            self.update_lookup_table(self.table, True)
            record("table " + " ".join(CANDIDATES))
        else:
            self.hide_lookup_table()

    def commit(self, text):
        self.typed = ""
        self.show()
        self.commit_text(IBus.Text.new_from_string(text))
        record("commit " + text)

    def do_process_key_event(self, keyval, keycode, state):
        if state & IBus.ModifierType.RELEASE_MASK:
            return False
        if state & (IBus.ModifierType.CONTROL_MASK | IBus.ModifierType.MOD1_MASK):
            return False
        if keyval == IBus.KEY_n and not self.typed:
            self.typed = "n"
            self.show()
            return True
        if keyval == IBus.KEY_i and self.typed == "n":
            self.typed = "ni"
            self.show()
            return True
        if self.typed == "ni" and keyval in (IBus.KEY_space, IBus.KEY_1, IBus.KEY_2):
            self.commit(CANDIDATES[1 if keyval == IBus.KEY_2 else 0])
            return True
        if self.typed and keyval == IBus.KEY_Escape:
            self.typed = ""
            self.show()
            return True
        return bool(self.typed)  # nothing else while composing

    def do_set_cursor_location(self, x, y, w, h):
        record("cursor %d %d %d %d" % (x, y, w, h))

    def do_set_capabilities(self, caps):
        shown_by = "client" if caps & IBus.Capabilite.PREEDIT_TEXT else "input-method"
        record("preedit-shown-by " + shown_by)

    def do_focus_in(self):
        record("focus-in")

    def do_focus_out(self):
        record("focus-out")

    def do_reset(self):
        self.typed = ""
        self.table.clear()


def main():
    bus = IBus.Bus()
    if not bus.is_connected():
        record("error: no bus")
        return 1
    loop = GLib.MainLoop()
    bus.connect("disconnected", lambda *_: loop.quit())
    factory = IBus.Factory.new(bus.get_connection())
    factory.add_engine(ENGINE, GObject.type_from_name("TamberlyneTestComposer"))
    component = IBus.Component.new(
        "org.tamberlyne.TestComposer", "test composer", "1.0", "MIT", "tamberlyne", "", "", ""
    )
    component.add_engine(
        IBus.EngineDesc.new(ENGINE, "Test composer", "Composes two candidates", "zh", "MIT", "tamberlyne", "", "us")
    )
    bus.register_component(component)

    # The daemon makes the engine through the factory, which answers from
    # the loop: the request must not wait in place.
    ready = [False]

    def taken(source, result):
        try:
            ok = bus.set_global_engine_async_finish(result)
        except GLib.Error as e:
            ok = False
            record("error: " + e.message)
        if not ok:
            record("error: the engine was not taken")
            loop.quit()
        elif not ready[0]:
            ready[0] = True
            record("ready")

    # The panel, when it starts, chooses the engine of its settings: this
    # one takes its place back.
    def changed(bus, name):
        if name != ENGINE:
            bus.set_global_engine_async(ENGINE, -1, None, taken)

    bus.set_watch_ibus_signal(True)
    bus.connect("global-engine-changed", changed)
    bus.set_global_engine_async(ENGINE, -1, None, taken)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
