#!/usr/bin/env python3
"""Each picture the video plug-in presented against the player's position.

Reads a log holding the plug-in's trace lines "video: presented T at U us"
(a picture of stream time T, in 100 ns, shown at monotonic time U) and
"video: reference R at U us" (the player's position R read on the main
thread: when the clock starts and every 40 ms after). Between two readings
the position is followed at the pace they show; a picture between two
readings that jump (a seek, a resumption) is held to the nearer side of the
jump; before the first reading the player was playing from there. The
readings end when the clock stops (a pause, the stop): after the last one
the player went on at its pace until the next reading was due, and no
further. Fails
(exit 1) when a picture is more than one frame (40 ms) from that position,
or when fewer than 50 pictures were presented.

Usage: video_sync_check.py LOG [NAME]  (NAME prefixes what it prints)
"""
import bisect, re, sys

name = sys.argv[2] if len(sys.argv) > 2 else "video sync"
shown, refs = [], []
for line in open(sys.argv[1], errors="replace"):
    m = re.search(r"video: (presented|reference) (-?\d+) at (\d+) us$", line)
    if m:
        (shown if m.group(1) == "presented" else refs).append((int(m.group(3)), int(m.group(2))))
refs.sort()
times = [t for t, _ in refs]
frame, far, jumps, lags = 400000, [], 0, []
reading_interval_us = 40000
for at, picture in shown:
    i = bisect.bisect_right(times, at)
    if i == 0:
        # Before the first reading: the player was playing from there.
        t0, r0 = refs[0]
        position = r0 - (t0 - at) * 10
        if abs(picture - position) > frame:
            far.append((picture, int(position), at))
        continue
    t0, r0 = refs[i - 1]
    if i == len(refs):
        # The clock ran at the last reading; the reading that did not come
        # 40 ms later says it had stopped by then.
        position = r0 + min(at - t0, reading_interval_us) * 10
    else:
        t1, r1 = refs[i]
        pace = (r1 - r0) / max(1, (t1 - t0) * 10)
        if 0.5 <= pace <= 1.5 or r1 == r0:
            position = r0 + (r1 - r0) * (at - t0) / max(1, t1 - t0)
        else:
            jumps += 1
            position = min((r0, r1), key=lambda r: abs(picture - r))
    lags.append((picture, position))
    if abs(picture - position) > frame:
        far.append((picture, int(position), at))
print("%s: %d pictures presented, %d readings of the position, %d between a jump's readings, %d more than a frame away"
      % (name, len(shown), len(refs), jumps, len(far)))
def median(values):
    values = sorted(values)
    return values[len(values) // 2] / 10000 if values else float("nan")
print("%s: pictures behind the player by a median %.1f ms before 4 s and %.1f ms from 4 s on"
      % (name, median([l - p for p, l in lags if p < 40000000]), median([l - p for p, l in lags if p >= 40000000])))
if len(shown) < 50 or far:
    print("%s: (picture, position, at us): %s" % (name, far[:5]))
    sys.exit(1)
