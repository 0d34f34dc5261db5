#!/usr/bin/env python3
"""Walks a program's accessible tree over AT-SPI when asked.

Usage: atspi_walker.py PID. Reads commands a line each from stdin: "walk"
reads every object's role, name and states; "row" reads the row count and
the 50,000th row of the first list. Answers each with the seconds it took.
"""
import os
import sys
import time

import pyatspi

# The tests' client finds the application as this one does.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "accessibility", "tests"))
from atspi_client import app_of  # noqa: E402


def walk(o):
    o.clear_cache()
    o.getRole(), o.name, o.getState()
    n = 1
    for i in range(o.childCount):
        c = o.getChildAtIndex(i)
        if c is not None:
            n += walk(c)
    return n


def first_list(o):
    if o.getRole() in (pyatspi.ROLE_LIST, pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE):
        return o
    for i in range(o.childCount):
        c = o.getChildAtIndex(i)
        found = first_list(c) if c is not None else None
        if found is not None:
            return found
    return None


def main():
    app = app_of(int(sys.argv[1]))
    print("ready", flush=True)
    for line in sys.stdin:
        start = time.perf_counter()
        if line.strip() == "walk":
            walk(app)
        elif line.strip() == "row":
            table = first_list(app).queryTable()
            table.nRows
            table.getAccessibleAt(49999, 0).name
        print("%.9f" % (time.perf_counter() - start), flush=True)


if __name__ == "__main__":
    main()
