#!/usr/bin/env python3
"""Checks the includes of the video plug-in against its floors.

The floors are the VIDEO_FLOORS list at the top of plugins/video/CMakeLists.txt,
lowest first; an entry naming several folders ("ui album") is one floor. A file
of a folder may include from its own folder and from the folders of lower
floors, never from a higher floor or from another folder of its own floor.
The floors bind the plug-in's product code: its tests and test helpers (every
tests/ and desktop_tests/ folder, and testing/) stand above every floor, since a test sets up
from above what it checks.
Prints every include that breaks the floors as file:line and exits 1 when
there is one; exits 2 when the floors cannot be read or name a folder that is
missing, or a folder of the plug-in is on no floor.
"""
import os
import re
import shlex
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PLUGIN = os.path.join('plugins', 'video')
ABOVE_ALL = {'tests', 'testing'}


def read_floors():
    with open(os.path.join(ROOT, PLUGIN, 'CMakeLists.txt'), encoding='utf-8') as f:
        text = f.read()
    m = re.search(r'^set\(VIDEO_FLOORS\s+([^)]*)\)', text, re.M)
    if not m:
        sys.exit('plugins/video/CMakeLists.txt: no set(VIDEO_FLOORS ...)')
    floors = {}
    for level, entry in enumerate(shlex.split(m.group(1))):
        for folder in entry.split():
            floors[folder] = level
    return floors


def main():
    floors = read_floors()
    base = os.path.join(ROOT, PLUGIN)
    folders = {d for d in os.listdir(base) if os.path.isdir(os.path.join(base, d))}
    problems = [f'floor names missing folder {d}' for d in floors if d not in folders]
    problems += [f'folder {d} is on no floor' for d in sorted(folders - set(floors) - ABOVE_ALL)]
    if problems:
        print('\n'.join(problems), file=sys.stderr)
        return 2
    include = re.compile(r'\s*#\s*include\s+"plugins/video/([^/"]+)/[^"]*"')
    offending = 0
    for folder in sorted(floors):
        for dirpath, subfolders, names in os.walk(os.path.join(base, folder)):
            subfolders[:] = sorted(d for d in subfolders if d not in ('tests', 'desktop_tests'))
            for name in sorted(names):
                if not name.endswith(('.h', '.hpp', '.c', '.cc', '.cpp')):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding='utf-8', errors='replace') as f:
                    for number, line in enumerate(f, 1):
                        m = include.match(line)
                        if not m or m.group(1) == folder:
                            continue
                        target = m.group(1)
                        if target in floors and floors[target] < floors[folder]:
                            continue
                        print(f'{os.path.relpath(path, ROOT)}:{number}: {line.strip()}')
                        offending += 1
    if offending:
        print(f'{offending} include(s) of plugins/video break its floors', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
