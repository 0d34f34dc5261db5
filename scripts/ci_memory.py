#!/usr/bin/env python3
"""Samples the resident memory of a run and all it starts, and keeps its peak.

usage: ci_memory.py NAME=VALUE FILE ROOT_PID

Twice a second, sums the memory of every process whose environment holds
NAME=VALUE: the run's variable reaches each process it starts, also those
that outlive their parent (a daemon, a step in a session of its own), which
a walk down the parent links would miss, and every descendant of such a
process or of ROOT_PID (one started with an environment of its own, or by
a subshell the run forked, whose environment is that of the run's start). Each new peak is written to FILE as
one line, "PSS_KIB RSS_KIB SECONDS": the sum of the proportional set sizes
(each shared page counted once in all, split among the processes that map
it: the memory the run holds), the sum of the resident set sizes at that
moment (shared pages counted in each process: an upper bound), and the
seconds since the start. Runs until it is stopped (SIGTERM).
"""
import os
import signal
import sys
import time


def sizes(pid):
    """(pss, rss) in KiB of the process, or None once it is gone."""
    pss = rss = 0
    try:
        with open(f"/proc/{pid}/smaps_rollup", "rb") as f:
            for line in f:
                if line.startswith(b"Pss:"):
                    pss = int(line.split()[1])
                elif line.startswith(b"Rss:"):
                    rss = int(line.split()[1])
    except OSError:
        return None
    return pss, rss


def run_processes(tag, root, own):
    """The processes whose environment holds the tag and their descendants,
    this one left out."""
    children, found = {}, [root]
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) == own:
            continue
        try:
            with open(f"/proc/{name}/stat", "rb") as f:
                # The name in parentheses may hold spaces: the fields after
                # its closing one are the state, then the parent.
                parent = f.read().rsplit(b")", 1)[1].split()[1].decode()
            with open(f"/proc/{name}/environ", "rb") as f:
                environment = f.read()
        except (OSError, IndexError):
            continue
        children.setdefault(parent, []).append(name)
        if tag in environment.split(b"\0"):
            found.append(name)
    seen = set()
    while found:
        pid = found.pop()
        if pid not in seen:
            seen.add(pid)
            found.extend(children.get(pid, []))
    return seen


def main():
    if len(sys.argv) != 4 or "=" not in sys.argv[1]:
        sys.exit(__doc__)
    tag, out, root = sys.argv[1].encode(), sys.argv[2], sys.argv[3]
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    own, started, peak = os.getpid(), time.monotonic(), -1
    while True:
        pss = rss = 0
        for pid in run_processes(tag, root, own):
            got = sizes(pid)
            if got:
                pss += got[0]
                rss += got[1]
        if pss > peak:
            peak = pss
            with open(out + ".new", "w") as f:
                f.write(f"{pss} {rss} {time.monotonic() - started:.0f}\n")
            os.replace(out + ".new", out)
        time.sleep(0.5)


if __name__ == "__main__":
    main()
