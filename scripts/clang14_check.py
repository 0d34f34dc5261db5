#!/usr/bin/env python3
"""Compiles the production sources with clang++-14, syntax only, in parallel.

The tree must keep building with clang 14 as well as with GCC. The commands
come from a build folder's compile_commands.json (build/test by default); the
test programs, their helpers and the benchmarks are left out. Exits 1 when a
file does not compile, printing clang's messages for it.

usage: clang14_check.py [build folder] [-j N]
"""
import argparse
import json
import os
import shlex
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

COMPILER = "clang++-14"
# GCC options that clang 14 does not know; clang would warn about each.
GCC_ONLY = {"-Wno-restrict", "-gz"}


def is_production(path, root):
    rel = os.path.relpath(path, root)
    parts = rel.split(os.sep)
    if parts[0] in ("bench", "build") or rel.startswith(".."):
        return False
    return "tests" not in parts and "testing" not in parts


def clang_command(entry):
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    out = [COMPILER]
    skip = False
    for arg in args[1:]:
        if skip:
            skip = False
            continue
        if arg == "-o":
            skip = True
            continue
        if arg in ("-c", entry["file"]) or arg in GCC_ONLY:
            continue
        out.append(arg)
    return out + ["-fsyntax-only", "-Wno-unknown-warning-option", entry["file"]]


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(root, "build", "test"))
    parser.add_argument("-j", type=int, default=min(8, os.cpu_count() or 1))
    options = parser.parse_args()

    with open(os.path.join(options.build, "compile_commands.json")) as f:
        entries = [e for e in json.load(f) if is_production(e["file"], root)]
    if not entries:
        print("clang14_check: no production sources in the compile database", file=sys.stderr)
        return 1

    def check(entry):
        done = subprocess.run(clang_command(entry), cwd=entry["directory"], capture_output=True, text=True)
        return entry["file"], done.returncode, done.stderr

    started = time.monotonic()
    failed = 0
    with ThreadPoolExecutor(max_workers=options.j) as pool:
        for path, code, messages in pool.map(check, entries):
            if code != 0:
                failed += 1
                print(f"clang14_check: {os.path.relpath(path, root)} does not compile", file=sys.stderr)
                sys.stderr.write(messages)
    seconds = time.monotonic() - started
    print(f"clang14_check: {len(entries)} files, {failed} failed, {seconds:.0f} s with -j {options.j}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
