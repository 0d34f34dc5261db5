#!/usr/bin/env python3
"""Checks the rules the tree keeps by itself.

- Floors: a module whose CMakeLists.txt holds set(<NAME>_FLOORS ...) lists its
  folders' floors, lowest first; an entry naming several folders ("ui album")
  is one floor. A file of a folder may include from its own folder and from the
  folders of lower floors, never from a higher floor or from another folder of
  its own floor. The floors bind product code: tests and test helpers (every
  tests/ and desktop_tests/ folder, and testing/) stand above every floor.
- Sizes: no product file holds more than 1,500 lines.
- Folders: no product folder holds more than 40 sources and headers (its own
  files, not those of its sub-folders).
Product code is every C and C++ file of the product's folders outside tests/,
desktop_tests/, testing/ and bench/.

Prints every breach with the names at fault and exits 1 when there is one;
exits 2 when a module's floors cannot be read, name a folder that is missing,
or leave a folder of the module on no floor.

usage: check_house.py [--root DIR]   (DIR: the tree, by default this script's)
"""
import argparse
import os
import re
import shlex
import subprocess
import sys

PRODUCT = ('asio-host', 'dialog-helper', 'encoders', 'foundation', 'media-controls', 'platform', 'player',
           'plugins', 'sdk', 'shell-extension', 'uilib')
NOT_PRODUCT = {'tests', 'desktop_tests', 'testing', 'bench'}
SOURCES = ('.c', '.cc', '.cpp')
HEADERS = ('.h', '.hpp')
MAX_LINES = 1500
MAX_PER_FOLDER = 40
ABOVE_ALL = {'tests', 'testing'}


def tree_files(root):
    """The tree's files, relative to root: git's list where root is a checkout
    (a fresh clone has nothing else), else every file below root."""
    try:
        out = subprocess.run(['git', '-C', root, 'ls-files', '-z', '--cached', '--others', '--exclude-standard'],
                             capture_output=True, check=True).stdout
        if out:
            return sorted({p for p in out.decode('utf-8', 'replace').split('\0') if p
                           and os.path.isfile(os.path.join(root, p))})
    except (OSError, subprocess.CalledProcessError):
        pass
    found = []
    for dirpath, subfolders, names in os.walk(root):
        subfolders[:] = [d for d in subfolders if not d.startswith('.') and d != 'build']
        found += [os.path.relpath(os.path.join(dirpath, n), root) for n in names]
    return sorted(found)


def is_product(path):
    parts = path.split('/')
    return parts[0] in PRODUCT and not NOT_PRODUCT.intersection(parts[:-1]) and path.endswith(SOURCES + HEADERS)


def check_sizes(root, files):
    problems = []
    for path in files:
        with open(os.path.join(root, path), 'rb') as f:
            lines = f.read().count(b'\n')
        if lines > MAX_LINES:
            problems.append(f'{path}: {lines} lines (at most {MAX_LINES})')
    return problems


def check_folders(files):
    counts = {}
    for path in files:
        folder, name = os.path.split(path)
        counts.setdefault(folder, []).append(name)
    problems = []
    for folder, names in sorted(counts.items()):
        if len(names) > MAX_PER_FOLDER:
            problems.append(f'{folder}/: {len(names)} sources and headers (at most {MAX_PER_FOLDER}): '
                            f'{" ".join(sorted(names))}')
    return problems


def read_floors(root, cmakelists):
    with open(os.path.join(root, cmakelists), encoding='utf-8') as f:
        m = re.search(r'^set\((\w+)_FLOORS\s+([^)]*)\)', f.read(), re.M)
    if not m:
        return None
    floors = {}
    for level, entry in enumerate(shlex.split(m.group(2))):
        for folder in entry.split():
            floors[folder] = level
    return floors


def check_floors(root, files):
    """Breaches of each module's floors, and the modules whose floors are
    themselves wrong (the second list)."""
    breaches, broken = [], []
    for cmakelists in (p for p in files if p.endswith('/CMakeLists.txt') and p.split('/')[0] in PRODUCT):
        floors = read_floors(root, cmakelists)
        if floors is None:
            continue
        module = os.path.dirname(cmakelists)
        base = os.path.join(root, module)
        folders = {d for d in os.listdir(base) if os.path.isdir(os.path.join(base, d))}
        broken += [f'{module}: a floor names the missing folder {d}' for d in floors if d not in folders]
        broken += [f'{module}: folder {d} is on no floor' for d in sorted(folders - set(floors) - ABOVE_ALL)]
        include = re.compile(r'\s*#\s*include\s+"' + re.escape(module) + r'/([^/"]+)/[^"]*"')
        for path in files:
            parts = path.split('/')
            if not path.startswith(module + '/') or not is_product(path):
                continue
            folder = path[len(module) + 1:].split('/')[0]
            if folder not in floors:
                continue
            with open(os.path.join(root, path), encoding='utf-8', errors='replace') as f:
                for number, line in enumerate(f, 1):
                    m = include.match(line)
                    if not m or m.group(1) == folder:
                        continue
                    target = m.group(1)
                    if target in floors and floors[target] < floors[folder]:
                        continue
                    breaches.append(f'{path}:{number}: {line.strip()} (floor of {folder} includes '
                                    f'{"a higher or equal floor" if target in floors else "a folder on no floor"})')
    return breaches, broken


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--root', default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    root = os.path.abspath(parser.parse_args().root)
    files = tree_files(root)
    product = [p for p in files if is_product(p)]
    breaches, broken = check_floors(root, files)
    if broken:
        print('\n'.join(broken), file=sys.stderr)
        return 2
    sizes = check_sizes(root, product)
    folders = check_folders(product)
    for title, found in (('floors', breaches), ('file sizes', sizes), ('folders', folders)):
        if found:
            print(f'{title}:')
            print('\n'.join('  ' + line for line in found))
    total = len(breaches) + len(sizes) + len(folders)
    if total:
        print(f'{total} breach(es) of the house rules', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
