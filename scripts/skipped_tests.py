#!/usr/bin/env python3
"""Lists the tests of the last CTest run that skipped, each with its reason.

usage: skipped_tests.py BUILD_FOLDER

Reads BUILD_FOLDER/Testing/Temporary/LastTest.log. A GoogleTest skip prints
"FILE:LINE: Skipped", then the reason, then "[  SKIPPED ] NAME"; the lines
between the first two are the reason. Prints one line per skipped test,
"SKIPPED NAME: REASON (FILE:LINE)", and a count; exits 0 whatever it finds.
"""
import re
import sys
from pathlib import Path

SKIP_AT = re.compile(r"^(\S+:\d+): Skipped$")
SKIPPED = re.compile(r"^\[  SKIPPED \] (\S+) \(\d+ ms\)$")


def skipped(log):
    where, reason = None, []
    for line in log.splitlines():
        at = SKIP_AT.match(line)
        if at:
            where, reason = at.group(1), []
            continue
        done = SKIPPED.match(line)
        if done:
            text = " ".join(part.strip() for part in reason if part.strip())
            yield done.group(1), text or "(no reason given)", where or "?"
            where, reason = None, []
            continue
        if where is not None:
            reason.append(line)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    log = Path(sys.argv[1]) / "Testing" / "Temporary" / "LastTest.log"
    if not log.exists():
        print(f"skipped tests: no {log}")
        return
    found = sorted(set(skipped(log.read_text(errors="replace"))))
    for name, reason, where in found:
        print(f"SKIPPED {name}: {reason} ({where})")
    print(f"skipped tests: {len(found)}")


if __name__ == "__main__":
    main()
